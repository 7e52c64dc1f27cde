// Collecting decoded files into a T64 archive: which files get an entry, and the moments its
// observer hears.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "turbotape/decode/t64_collection.hpp"

namespace {

using namespace turbotape;
using decode::Verdict;

// Feeds small files to a T64Collection and checks which ones get an entry, what its observer is
// told and which data reaches the archive. add makes one pass: begin_file hands out a writer, the
// data goes in, and end_file decides with the header and verdict. Moments turns each observer call
// into a line of text in order of arrival, and FlakyStore makes storing fail on demand. The
// collection works on the store and observer it is given, so both are declared before it in the
// tests.
struct Moments final : decode::T64CollectionObserver {
    std::vector<std::string> seen;
    void file_left_out(const FileHeader& header, decode::LeftOutReason reason) override
    {
        // Indexed by the numeric value of the reason, so these texts must stay in the order of the
        // LeftOutReason enumerators.
        const char* why[] = {"cut off", "not stored", "directory full", "ends at 65536"};
        seen.push_back("left out " + header.name.text() + ": " + why[int(reason)]);
    }
    void directory_full() override { seen.push_back("full"); }
};

// Keeps the data in memory, and refuses writes while told to.
class FlakyStore final : public containers::T64DataStore {
public:
    bool refuse = false;
    // While refusing, the memory store is not touched, so size does not grow.
    bool write(std::span<const std::uint8_t> bytes) override { return !refuse && memory.write(bytes); }
    std::uint64_t size() const override { return memory.size(); }
    bool read(std::uint64_t position, std::span<std::uint8_t> out) override { return memory.read(position, out); }

private:
    containers::MemoryDataStore memory;
};

// The end address is the one after the last byte: five bytes from 0x1000 end at 0x1005. The name
// is copied without a length check and must fit the 16 name bytes.
FileHeader header_of(const std::string& name, std::size_t length, unsigned start = 0x1000)
{
    FileHeader h;
    h.addresses = AddressBytes::from(start, start + unsigned(length));
    for (std::size_t i = 0; i < name.size(); ++i) h.name.bytes[i] = static_cast<std::uint8_t>(name[i]);
    return h;
}

// The result of write is not looked at here; a store that refuses the data shows up in what
// end_file returns.
bool add(decode::T64Collection& collection, const std::string& name, const std::string& data, Verdict verdict)
{
    collection.begin_file().write({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    return collection.end_file(header_of(name, data.size()), verdict);
}

TEST(T64Collection, CutOffAndUnstoredFilesStayOut)
{
    FlakyStore store;
    Moments moments;
    decode::T64Collection collection(store, &moments);
    EXPECT_TRUE(add(collection, "ONE", "11111", Verdict::complete));
    EXPECT_FALSE(add(collection, "CUT", "22", Verdict::cut_off));
    store.refuse = true;
    EXPECT_FALSE(add(collection, "LOST", "333", Verdict::complete));
    store.refuse = false;
    EXPECT_TRUE(add(collection, "BAD", "4444", Verdict::checksum_error));  // a checksum error keeps its entry
    // Stored whole, but its record would hold the end address 0 and so no data.
    collection.begin_file().write(std::vector<std::uint8_t>(16, 0x55));
    // 0xFFF0 + 16 is 65536, one more than a 16-bit end address can hold.
    EXPECT_FALSE(collection.end_file(header_of("TOP", 16, 0xFFF0), Verdict::complete));
    EXPECT_EQ(moments.seen, (std::vector<std::string>{"left out CUT: cut off", "left out LOST: not stored",
                                                      "left out TOP: ends at 65536"}));
    EXPECT_EQ(collection.file_count(), 2u);

    io::MemorySink archive;
    ASSERT_TRUE(collection.write_archive(archive, "tape").ok());
    const auto& bytes = archive.bytes();
    // The data of ONE and BAD, 5 + 4 bytes, stand side by side at the end, with nothing of CUT
    // between them.
    EXPECT_EQ(std::string(bytes.end() - 9, bytes.end()), "111114444");
}

TEST(T64Collection, FullDirectoryIsToldOnceAndRefusesMore)
{
    FlakyStore store;
    Moments moments;
    decode::T64Collection collection(store, &moments);
    // Empty files fill the directory without any data. Checking full before each add shows that it
    // turns true only with the last entry.
    for (std::size_t k = 0; k < containers::T64Builder::max_files; ++k) {
        ASSERT_FALSE(collection.full()) << k;
        ASSERT_TRUE(add(collection, "F", "", Verdict::complete)) << k;
    }
    EXPECT_TRUE(collection.full());
    EXPECT_EQ(moments.seen, std::vector<std::string>{"full"});
    // A further file is reported with its reason, but the "full" moment is not repeated.
    EXPECT_FALSE(add(collection, "MORE", "x", Verdict::complete));
    EXPECT_EQ(moments.seen, (std::vector<std::string>{"full", "left out MORE: directory full"}));
}

}  // namespace
