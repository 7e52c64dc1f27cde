// Kind detection, the reading of archives and single-program files, and the selection line, on
// input files built in memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "run_program.hpp"
#include "turbotape/containers/program_input.hpp"
#include "turbotape/encode/selection.hpp"
#include "turbotape/io/descriptor.hpp"

using namespace tapecast_test;
using turbotape::containers::InputKind;
using turbotape::containers::ProgramEntry;
using turbotape::containers::ProgramInput;

namespace {

// The span only borrows the string's bytes, so it is valid only while the string lives and is not
// resized.
std::span<const std::uint8_t> bytes_of(const std::string& file)
{
    return std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}

// The reader keeps referring to file, which must outlive it.
ProgramInput read(const std::string& file) { return ProgramInput::from_memory(bytes_of(file)); }
// A temporary string picks this overload and fails to compile. Otherwise read(prg(...)) would
// leave the reader referring to bytes that are destroyed at the end of the statement, which is why
// the tests give each file a named variable.
ProgramInput read(std::string&&) = delete;

// Keeps all the name bytes, zero bytes included, so tests can compare the stored name exactly. The
// entry's own name.text() stops at the first zero byte.
std::string name_text(const ProgramEntry& entry)
{
    return std::string(entry.name.bytes.begin(), entry.name.bytes.end());
}

// The bytes a reader hands out for an entry, up to limit of them.
std::string program_bytes(const ProgramInput& input, const ProgramEntry& entry, std::size_t limit)
{
    auto source = input.program_bytes(entry);
    std::string bytes;
    // The limit is checked before next() is called, so no byte past the limit is taken from the
    // source. A negative value from next() marks the end.
    for (int b; bytes.size() < limit && (b = source->next()) >= 0;) bytes.push_back(static_cast<char>(b));
    return bytes;
}

}  // namespace

// Each file is classified twice, through a whole reader and through the bare detection function,
// and both must give the same kind. T64 and P00 are recognised by their leading bytes. A file that
// fails those checks can still count as a plain program if its start address and data fit in 65536
// bytes.
TEST(KindDetection, DecidesByContentInOrder)
{
    struct Case {
        const char* what;
        std::string bytes;
        InputKind kind;
    };
    // With no records and no slots the builder yields the 64-byte header alone, the shortest file
    // taken as a T64. The cases cut it to 63 and 40 bytes.
    std::string t64_header = t64({}, 0);
    // The length is given because the signature's last byte is zero, which a plain C string would
    // drop.
    std::string p00_sig = std::string("C64File\0", 8);
    // The size limit for a program is start address plus data length <= 65536. From 0x0801 (2049)
    // that leaves 63487 data bytes, or 63489 with the two address bytes. Broken T64 and P00 files
    // pass as programs because their first letters "C6" read as start address 0x3643 (13891). The
    // oversized P00 has 28 + 16385 = 16413 bytes, hence 16411 data bytes, ending at 30302.
    const std::vector<Case> cases = {
        {"empty file", "", InputKind::not_recognised},
        {"one byte", "\x01", InputKind::not_recognised},
        {"two bytes: empty program", prg(0x0801, ""), InputKind::program_file},
        {"0801 up to 63489 bytes", prg(0x0801, std::string(63487, 'x')), InputKind::program_file},
        {"0801 from 63490 bytes", prg(0x0801, std::string(63488, 'x')), InputKind::not_recognised},
        {"start 0 with 65536 data bytes", prg(0, std::string(65536, 'x')), InputKind::program_file},
        {"FFFF with one byte", prg(0xFFFF, "a"), InputKind::program_file},
        {"FFFF with two bytes", prg(0xFFFF, "ab"), InputKind::not_recognised},
        {"64-byte header, no entries", t64_header, InputKind::t64},
        {"C64S tape file", t64({}, 0, "X", "C64S tape file"), InputKind::t64},
        {"C64S tape image file", t64({}, 0, "X", "C64S tape image file"), InputKind::t64},
        {"signature followed by a letter", t64({}, 0, "X", "C64 tape image filex"), InputKind::t64},
        {"signature in capitals", t64({}, 0, "X", "C64 TAPE IMAGE FILE"), InputKind::program_file},
        {"63 bytes of T64 header", t64_header.substr(0, 63), InputKind::program_file},
        {"40 bytes beginning with the T64 text", t64_header.substr(0, 40), InputKind::program_file},
        {"28-byte P00", p00(name16("A"), 0x0801, ""), InputKind::p00},
        {"P00 ending at 65536", p00(name16("A"), 0xC000, std::string(16384, 'x')), InputKind::p00},
        {"P00 ending past 65536 falls back to prg", p00(name16("A"), 0xC000, std::string(16385, 'x')),
         InputKind::program_file},
        {"P00 signature without its zero byte", std::string("C64FileX") + std::string(20, '\0'),
         InputKind::program_file},
        {"P00 signature, 27 bytes", p00_sig + std::string(19, '\0'), InputKind::program_file},
        {"P00 with zero bytes in name and reserved", p00(std::string(16, '\0'), 0x1000, "abc"), InputKind::p00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.bytes).kind(), c.kind);
        // Detection gets at most the first 64 bytes, with the full size passed separately. The
        // minimum matters for shorter files, since first() must not be asked for more bytes than
        // the span holds.
        auto leading = bytes_of(c.bytes).first(std::min<std::size_t>(c.bytes.size(), 64));
        EXPECT_EQ(turbotape::containers::detect_input_kind(leading, c.bytes.size()), c.kind);
    }
}

TEST(ProgramInput, T64RecordsInUseAndOutOfRange)
{
    // Slots 1, 5 and 6 are in use. The others have an entry type other than 1 or a file type of 0,
    // while the unusual file type 0x82 in slot 5 is still accepted.
    std::vector<T64Record> records(6);
    records[0] = {1, 1, 0x0801, 0x0804, 0, "FIRST", "abc"};
    records[1] = {0, 1, 0x1000, 0x1001, 0, "ENTRY TYPE 0", "x"};
    records[2] = {1, 0, 0x1000, 0x1001, 0, "FILE TYPE 0", "x"};
    records[3] = {3, 1, 0x1000, 0x1001, 0, "ENTRY TYPE 3", "x"};
    // The offset is not 0, so the builder writes it unchanged and adds no data. It points far past
    // the end of this small archive.
    records[4] = {1, 0x82, 0x2000, 0x1000, 0xFFFFFFF0ul, std::string("NUL\0NAME", 8), ""};
    records[5] = {1, 1, 0xC000, 0xFFFF, 0, "LAST", "y"};
    std::string archive = t64(records, 6, "MY TAPE");
    ProgramInput input = read(archive);

    ASSERT_EQ(input.kind(), InputKind::t64);
    // The total counts the directory's slots, used or not, while entries() holds only those in
    // use.
    EXPECT_EQ(input.total_entries(), 6u);
    EXPECT_EQ(input.tape_name_text(), "MY TAPE                 ");
    ASSERT_EQ(input.entries().size(), 3u);

    const ProgramEntry& first = input.entries()[0];
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.start_address, 0x0801u);
    EXPECT_EQ(first.end_address, 0x0804u);
    // The first data byte follows the 64-byte header and six 32-byte records, at offset 256.
    EXPECT_EQ(first.data_offset, 64u + 6 * 32);
    EXPECT_EQ(name_text(first), name16("FIRST"));
    EXPECT_EQ(program_bytes(input, first, 3), "abc");

    // Taken as stored: end below start, and the 32-bit offset read unsigned.
    const ProgramEntry& odd = input.entries()[1];
    EXPECT_EQ(odd.number, 5u);
    EXPECT_EQ(odd.start_address, 0x2000u);
    EXPECT_EQ(odd.end_address, 0x1000u);
    // An end below the start gives length 0, not a wrapped unsigned difference of 0x1000 - 0x2000.
    EXPECT_EQ(odd.data_length(), 0u);
    EXPECT_EQ(odd.data_offset, 0xFFFFFFF0u);
    EXPECT_EQ(name_text(odd), name16(std::string("NUL\0NAME", 8)));
    EXPECT_EQ(odd.name.text(), "NUL");
    EXPECT_EQ(program_bytes(input, odd, 1), "");  // beyond the end of the file

    EXPECT_EQ(input.entries()[2].number, 6u);
    EXPECT_EQ(input.entries()[2].end_address, 0xFFFFu);
    // An entry's number is its slot position counted from 1, not its index in entries(). The
    // numbers tried are one below the first slot, the three unused slots, one past the last slot,
    // and one too large for 16 bits.
    for (unsigned number : {0u, 2u, 3u, 4u, 7u, 65536u}) EXPECT_EQ(input.find_entry(number), nullptr) << number;
    ASSERT_NE(input.find_entry(5), nullptr);
    EXPECT_EQ(input.find_entry(5)->start_address, 0x2000u);
}

TEST(ProgramInput, T64RecordNotWhollyInTheFileIsNotUsed)
{
    // Three slots promised; the file ends 16 bytes into the second record.
    std::string archive = t64({{1, 1, 0x0801, 0x0802, 0, "ONE", ""}, {1, 1, 0x0801, 0x0802, 0, "TWO", ""}}, 3);
    // 64 + 32 + 16 = 112 bytes hold the header, the whole first record and half of the second. The
    // total still comes from the header, so it stays 3 although only one record can be read.
    archive.resize(64 + 32 + 16);
    ProgramInput input = read(archive);
    EXPECT_EQ(input.total_entries(), 3u);
    ASSERT_EQ(input.entries().size(), 1u);
    EXPECT_EQ(input.entries()[0].number, 1u);
}

TEST(ProgramInput, SingleProgramFiles)
{
    // The name is already 16 bytes long, so the builder adds no spaces and the zero bytes must
    // come back from the reader unchanged.
    std::string raw_name = std::string("AB\0\0CD", 6) + std::string(10, '\0');
    // 16384 bytes from 0xC000 (49152) end exactly at 65536. The end address is exclusive, so it
    // needs more than 16 bits in the entry.
    std::string data = pattern(16384);
    const std::string p00_file = p00(raw_name, 0xC000, data);
    ProgramInput p = read(p00_file);
    ASSERT_EQ(p.kind(), InputKind::p00);
    ASSERT_EQ(p.entries().size(), 1u);
    const ProgramEntry& game = p.entries()[0];
    EXPECT_EQ(game.number, 1u);
    EXPECT_EQ(game.start_address, 0xC000u);
    EXPECT_EQ(game.end_address, 65536u);
    EXPECT_EQ(game.data_length(), 16384u);
    // Signature 8, name 16, two zero bytes and a start address of 2 make 28 bytes before the data.
    EXPECT_EQ(game.data_offset, 28u);
    EXPECT_EQ(name_text(game), raw_name);
    // The limit is larger than the program, so the comparison also shows that the source ends by
    // itself after 16384 bytes.
    EXPECT_EQ(program_bytes(p, game, 20000), data);
    // On tape the end of 65536 is stored as 0.
    EXPECT_EQ(game.header().addresses, turbotape::AddressBytes::from(0xC000, 0));

    const std::string empty_program = prg(0x0801, "");
    ProgramInput g = read(empty_program);
    ASSERT_EQ(g.kind(), InputKind::program_file);
    ASSERT_EQ(g.entries().size(), 1u);
    EXPECT_EQ(g.total_entries(), 1u);
    EXPECT_EQ(g.entries()[0].start_address, 0x0801u);
    EXPECT_EQ(g.entries()[0].end_address, 0x0801u);
    EXPECT_EQ(g.entries()[0].data_offset, 2u);
    // A plain program file stores no name, so its entry carries the blank one.
    EXPECT_EQ(g.entries()[0].name, turbotape::C64Name::blank());

    const std::string junk = "x";
    ProgramInput bad = read(junk);
    EXPECT_EQ(bad.kind(), InputKind::not_recognised);
    EXPECT_TRUE(bad.entries().empty());
    EXPECT_EQ(bad.total_entries(), 0u);
}

// The same bytes are read once through an open file and once from memory, and everything the two
// readers report must match. The inputs are an archive with a gap in its directory, a P00, a plain
// program and an unrecognised single byte, which has no entries to compare.
TEST(ProgramInput, DescriptorAndMemoryReadAlike)
{
    std::vector<T64Record> records(3);
    records[0] = {1, 1, 0x0801, 0x0801 + 100, 0, "ONE", pattern(100, 1)};
    records[2] = {1, 1, 0x2000, 0x2000 + 5000, 0, "BIG", pattern(5000, 2)};
    // The middle slot is unused and has no data, so the third record's 5000 bytes directly follow
    // the first record's 100, at offset 160 + 100 = 260.
    records[1].entry_type = 0;
    const std::vector<std::string> files = {t64(records, 3), p00(name16("P"), 0x1000, pattern(300)),
                                            prg(0x0801, pattern(5)), "x"};
    for (const auto& file : files) {
        test_support::TempDir dir;
        test_support::write_file(dir / "in", file);
        // Declared before the reader that uses its number, so it is destroyed after that reader.
        turbotape::io::Descriptor fd(::open((dir / "in").c_str(), O_RDONLY));
        ASSERT_TRUE(fd.is_open());
        ProgramInput from_file = ProgramInput::from_descriptor(fd.get());
        ProgramInput from_memory = read(file);
        EXPECT_EQ(from_file.kind(), from_memory.kind());
        EXPECT_EQ(from_file.total_entries(), from_memory.total_entries());
        EXPECT_EQ(from_file.tape_name(), from_memory.tape_name());
        // An assertion, not an expectation: on a mismatch the test stops before the entries of one
        // reader are used to fetch bytes from the other.
        ASSERT_EQ(from_file.entries(), from_memory.entries());
        for (const auto& entry : from_file.entries())
            EXPECT_EQ(program_bytes(from_file, entry, 70000), program_bytes(from_memory, entry, 70000));
    }
}

namespace {

using turbotape::encode::SelectionMessage;

// One typed line with the outcome expected of it. The line is a std::string so that it can hold a
// zero byte in its middle.
struct LineCase {
    std::string typed;
    std::vector<unsigned> chosen;
    std::string printed;
    bool accepted;
};

// The printed lines of an outcome, in order.
std::string printed(const turbotape::encode::SelectionOutcome& outcome)
{
    std::string text;
    for (const auto& m : outcome.messages) text += m.text();
    return text;
}

}  // namespace

// An open upper end means the last slot, so "4-" asks for 4 and 5, and "7-" is invalid because 7
// is above 5. An entry number of 0 counts as 1, and numbers above 65536 are cut to 65536. Chosen
// entries come out ascending and once each, but a repeated unused entry is reported each time. An
// error rejects the line yet keeps what earlier items chose: "4,1-2,x" still yields 1, 2 and 4. A
// zero byte ends the line, as in "4\0;x".
TEST(SelectionLine, LinesForAnArchiveOfFiveSlotsWithOneTwoAndFourUsed)
{
    const std::vector<unsigned> used = {1, 2, 4};
    const std::vector<LineCase> cases = {
        {"1-3\n", {1, 2}, "Entry 3 is not used or does not exist\n", true},
        {"4,2,2\n", {2, 4}, "", true},
        {"4-\n", {4}, "Entry 5 is not used or does not exist\n", true},
        {"-2\n", {1, 2}, "", true},
        {"0-2\n", {1, 2}, "", true},
        {"-\n", {1, 2, 4}, "Entry 3 is not used or does not exist\nEntry 5 is not used or does not exist\n", true},
        {"0\n", {1}, "", true},
        {"\n", {}, "", true},
        {"", {}, "", true},
        {"1,,4,\n", {1, 4}, "", true},
        {"3-2\n", {}, "The range 3-2 is invalid\n", false},
        {"7-\n", {}, "The range 7- is invalid\n", false},
        {"1-2-4\n", {}, "Too many '-' signs in range 1-2-4\n", false},
        {"1, 4\n", {1}, "Invalid character:  \n", false},
        {"2;4\n", {}, "Invalid character: ;\n", false},
        {"1\r\n", {}, "Invalid character: \r\n", false},
        {"9\n", {}, "Entry 9 is not used or does not exist\n", true},
        {"2", {2}, "", true},
        {std::string("4\0;x\n", 5), {4}, "", true},
        {"3,3\n", {}, "Entry 3 is not used or does not exist\nEntry 3 is not used or does not exist\n", true},
        {"99999999999999999999\n", {}, "Entry 65536 is not used or does not exist\n", true},
        {"65535-99999\n", {}, "Entry 65535 is not used or does not exist\nEntry 65536 is not used or does not exist\n",
         true},
        {"4,1-2,x\n", {1, 2, 4}, "Invalid character: x\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto outcome = turbotape::encode::parse_selection_line(c.typed, used, 5);
        EXPECT_EQ(outcome.chosen, c.chosen);
        EXPECT_EQ(printed(outcome), c.printed);
        EXPECT_EQ(outcome.accepted, c.accepted);
    }
}

TEST(SelectionLine, RunsOfUnusedEntriesAndAnEmptyDirectory)
{
    // A lone minus sign over a directory of no slots asks for entry 1 alone.
    auto none = turbotape::encode::parse_selection_line("-\n", {}, 0);
    EXPECT_TRUE(none.accepted);
    EXPECT_TRUE(none.chosen.empty());
    EXPECT_EQ(printed(none), "Entry 1 is not used or does not exist\n");

    // An upper bound far above the directory names every entry up to it; the unused ones between
    // two used ones come as one message each run.
    const std::vector<unsigned> used = {3, 7};
    // 70000 is cut to 65536, so the last run covers 8 to 65536. That is 65529 unused entries held
    // in a single message.
    auto wide = turbotape::encode::parse_selection_line("2-70000", used, 10);
    EXPECT_EQ(wide.chosen, (std::vector<unsigned>{3, 7}));
    ASSERT_EQ(wide.messages.size(), 3u);
    EXPECT_EQ(wide.messages[0], (SelectionMessage{SelectionMessage::Kind::entries_not_used, 2, 2, 0, {}}));
    EXPECT_EQ(wide.messages[1], (SelectionMessage{SelectionMessage::Kind::entries_not_used, 4, 6, 0, {}}));
    EXPECT_EQ(wide.messages[2], (SelectionMessage{SelectionMessage::Kind::entries_not_used, 8, 65536, 0, {}}));
    // The run is expanded only when its text is asked for: 4 to 6 becomes three lines, one for
    // each entry.
    EXPECT_EQ(wide.messages[1].text(),
              "Entry 4 is not used or does not exist\nEntry 5 is not used or does not exist\n"
              "Entry 6 is not used or does not exist\n");
}

TEST(SelectionLine, MergeKeepsAscendingUniqueEntries)
{
    // Both lists are given in ascending order. 5 and 9 occur in both and appear once in the
    // result.
    EXPECT_EQ(turbotape::encode::merge_selection({1, 5, 9}, {2, 5, 7, 9}), (std::vector<unsigned>{1, 2, 5, 7, 9}));
    EXPECT_EQ(turbotape::encode::merge_selection({}, {4}), (std::vector<unsigned>{4}));
}
