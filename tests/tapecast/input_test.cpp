// Kind detection, directory access and the selection list, on files built in a scratch folder.
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixtures.hpp"
#include "turbotape/io/descriptor.hpp"
#include "run_program.hpp"
#include "tapecast/directory.hpp"
#include "tapecast/kind_detection.hpp"
#include "tapecast/selection.hpp"

using namespace tapecast_test;
using test_support::TempDir;

namespace {

// Writes bytes to a scratch file and opens it for reading.
class InputFile {
public:
    explicit InputFile(const std::string& bytes)
    {
        test_support::write_file(dir_ / "input", bytes);
        fd_.reset(::open((dir_ / "input").c_str(), O_RDONLY));
    }
    int fd() const { return fd_.get(); }

private:
    TempDir dir_;
    turbotape::io::Descriptor fd_;
};

struct Entry {
    int found = -1;
    int start = -7, end = -7;
    long offset = -7;
    std::string name = "untouched";
};

Entry entry(int count, int fd)
{
    Entry e;
    char name[17];
    std::memcpy(name, "untouched", 10);
    e.found = tapecast::get_entry(count, fd, &e.start, &e.end, &e.offset, name);
    e.name.assign(name, e.found ? 16 : std::strlen(name));
    return e;
}

struct KindCase {
    const char* what;
    std::string bytes;
    tapecast::filetype kind;
};

}  // namespace

TEST(KindDetection, DecidesByContentInOrder)
{
    using tapecast::filetype;
    std::string t64_header = t64({}, 0);
    std::string p00_sig = std::string("C64File\0", 8);
    const std::vector<KindCase> cases = {
        {"empty file", "", tapecast::not_a_valid_file},
        {"one byte", "\x01", tapecast::not_a_valid_file},
        {"two bytes: empty program", prg(0x0801, ""), tapecast::prg},
        {"0801 up to 63489 bytes", prg(0x0801, std::string(63487, 'x')), tapecast::prg},
        {"0801 from 63490 bytes", prg(0x0801, std::string(63488, 'x')), tapecast::not_a_valid_file},
        {"start 0 with 65536 data bytes", prg(0, std::string(65536, 'x')), tapecast::prg},
        {"FFFF with one byte", prg(0xFFFF, "a"), tapecast::prg},
        {"FFFF with two bytes", prg(0xFFFF, "ab"), tapecast::not_a_valid_file},
        {"64-byte header, no entries", t64_header, tapecast::t64},
        {"C64S tape file", t64({}, 0, "X", "C64S tape file"), tapecast::t64},
        {"C64S tape image file", t64({}, 0, "X", "C64S tape image file"), tapecast::t64},
        {"signature followed by a letter", t64({}, 0, "X", "C64 tape image filex"), tapecast::t64},
        {"signature in capitals", t64({}, 0, "X", "C64 TAPE IMAGE FILE"), tapecast::prg},
        {"63 bytes of T64 header", t64_header.substr(0, 63), tapecast::prg},
        {"40 bytes beginning with the T64 text", t64_header.substr(0, 40), tapecast::prg},
        {"28-byte P00", p00(name16("A"), 0x0801, ""), tapecast::p00},
        {"P00 ending at 65536", p00(name16("A"), 0xC000, std::string(16384, 'x')), tapecast::p00},
        {"P00 ending past 65536 falls back to prg", p00(name16("A"), 0xC000, std::string(16385, 'x')),
         tapecast::prg},
        {"P00 signature without its zero byte", std::string("C64FileX") + std::string(20, '\0'), tapecast::prg},
        {"P00 signature, 27 bytes", p00_sig + std::string(19, '\0'), tapecast::prg},
        {"P00 with zero bytes in name and reserved", p00(std::string(16, '\0'), 0x1000, "abc"), tapecast::p00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputFile f(c.bytes);
        EXPECT_EQ(tapecast::detect_type(f.fd()), c.kind);
        EXPECT_EQ(tapecast::file_size(f.fd()), static_cast<long>(c.bytes.size()));
    }
}

TEST(Directory, T64RecordsInUseAndOutOfRange)
{
    std::vector<T64Record> records(6);
    records[0] = {1, 1, 0x0801, 0x0804, 0, "FIRST", "abc"};
    records[1] = {0, 1, 0x1000, 0x1001, 0, "ENTRY TYPE 0", "x"};
    records[2] = {1, 0, 0x1000, 0x1001, 0, "FILE TYPE 0", "x"};
    records[3] = {3, 1, 0x1000, 0x1001, 0, "ENTRY TYPE 3", "x"};
    records[4] = {1, 0x82, 0x2000, 0x1000, 0xFFFFFFF0ul, std::string("NUL\0NAME", 8), ""};
    records[5] = {1, 1, 0xC000, 0xFFFF, 0, "LAST", "y"};
    InputFile f(t64(records, 6));

    EXPECT_EQ(tapecast::get_total_entries(f.fd()), 6);
    EXPECT_EQ(tapecast::get_used_entries(f.fd()), 3);

    Entry first = entry(1, f.fd());
    EXPECT_EQ(first.found, 1);
    EXPECT_EQ(first.start, 0x0801);
    EXPECT_EQ(first.end, 0x0804);
    EXPECT_EQ(first.offset, 64 + 6 * 32);
    EXPECT_EQ(first.name, name16("FIRST"));

    // Taken as stored: end below start, and the 32-bit offset read unsigned.
    Entry odd = entry(5, f.fd());
    EXPECT_EQ(odd.found, 1);
    EXPECT_EQ(odd.start, 0x2000);
    EXPECT_EQ(odd.end, 0x1000);
    EXPECT_EQ(odd.offset, 0xFFFFFFF0l);
    EXPECT_EQ(odd.name, name16(std::string("NUL\0NAME", 8)));

    EXPECT_EQ(entry(6, f.fd()).end, 0xFFFF);
    for (int count : {0, -1, 2, 3, 4, 7, 65536}) {
        SCOPED_TRACE(count);
        Entry none = entry(count, f.fd());
        EXPECT_EQ(none.found, 0);
        EXPECT_EQ(none.start, -7);
        EXPECT_EQ(none.offset, -7);
        EXPECT_EQ(none.name, "untouched");
    }
}

TEST(Directory, T64RecordNotWhollyInTheFileIsNotUsed)
{
    // Three slots promised; the file ends 16 bytes into the second record.
    std::string archive = t64({{1, 1, 0x0801, 0x0802, 0, "ONE", ""}, {1, 1, 0x0801, 0x0802, 0, "TWO", ""}}, 3);
    archive.resize(64 + 32 + 16);
    InputFile f(archive);
    EXPECT_EQ(tapecast::get_total_entries(f.fd()), 3);
    EXPECT_EQ(entry(1, f.fd()).found, 1);
    EXPECT_EQ(entry(2, f.fd()).found, 0);
    EXPECT_EQ(entry(3, f.fd()).found, 0);
    EXPECT_EQ(tapecast::get_used_entries(f.fd()), 1);
}

TEST(Directory, TapeName)
{
    InputFile f(t64({}, 0, "MY TAPE"));
    char tape_name[25];
    tapecast::get_tape_name(tape_name, f.fd());
    EXPECT_EQ(std::string(tape_name), "MY TAPE                 ");
}

TEST(Directory, SingleProgramFilesIgnoreTheEntryNumber)
{
    std::string raw_name = std::string("AB\0\0CD", 6) + std::string(10, '\0');
    InputFile p(p00(raw_name, 0xC000, std::string(16384, 'z')));
    InputFile g(prg(0x0801, ""));
    for (int count : {-3, 0, 1, 99}) {
        SCOPED_TRACE(count);
        Entry e = entry(count, p.fd());
        EXPECT_EQ(e.found, 1);
        EXPECT_EQ(e.start, 0xC000);
        EXPECT_EQ(e.end, 65536);
        EXPECT_EQ(e.offset, 28);
        EXPECT_EQ(e.name, raw_name);

        Entry empty = entry(count, g.fd());
        EXPECT_EQ(empty.found, 1);
        EXPECT_EQ(empty.start, 0x0801);
        EXPECT_EQ(empty.end, 0x0801);
        EXPECT_EQ(empty.offset, 2);
        EXPECT_EQ(empty.name, std::string(16, ' '));
    }
    InputFile bad("x");
    EXPECT_EQ(entry(1, bad.fd()).found, 0);
}

TEST(Selection, AddToListKeepsAscendingUniqueEntries)
{
    tapecast::empty_list();
    for (int n : {5, 2, 9, 2, 5, 1, 9, 7}) tapecast::add_to_list(n);
    EXPECT_EQ(tapecast::files_to_convert, (std::vector<int>{1, 2, 5, 7, 9}));
    tapecast::empty_list();
    EXPECT_TRUE(tapecast::files_to_convert.empty());
}

TEST(Selection, SetRangeAddsOnlyUsedEntries)
{
    std::vector<T64Record> records(5);
    for (int k : {0, 1, 3}) records[k] = {1, 1, 0x0801, 0x0802, 0, "E", "x"};
    records[2].entry_type = records[4].entry_type = 0;
    InputFile f(t64(records, 5));
    tapecast::empty_list();
    StdoutCapture capture;
    tapecast::set_range(4, 2, f.fd());  // nothing: lower above upper
    tapecast::set_range(4, 6, f.fd());
    tapecast::set_range(1, 2, f.fd());
    std::string out = capture.text();
    EXPECT_EQ(tapecast::files_to_convert, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(out, "Entry 5 is not used or does not exist\nEntry 6 is not used or does not exist\n");
    tapecast::empty_list();
}

TEST(Selection, ExtractRangeSplitsTokens)
{
    struct Token {
        std::string range;
        int end_of_line, invalid_character;
    };
    struct Case {
        std::string line;
        std::vector<Token> tokens;
    };
    const std::vector<Case> cases = {
        {"1-3\n", {{"1-3", 1, 0}}},
        {"4,2,,-\n", {{"4", 0, 0}, {"2", 0, 0}, {"", 0, 0}, {"-", 1, 0}}},
        {"", {{"", 1, 0}}},
        {"12", {{"12", 1, 0}}},
        {std::string("1\0,9\n", 5), {{"1", 1, 0}}},
        {"1, 4\n", {{"1", 0, 0}, {"", 0, 1}}},
        {"2;4\n", {{"2", 0, 1}}},
        {"3\r\n", {{"3", 0, 1}}},
    };
    StdoutCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        char buffer[100] = {};
        std::memcpy(buffer, c.line.data(), c.line.size());
        int pointer = 0;
        for (const auto& t : c.tokens) {
            char range[100];
            int end_of_line = -1, invalid_character = -1;
            tapecast::extract_range(buffer, range, &pointer, &end_of_line, &invalid_character);
            EXPECT_EQ(std::string(range), t.range);
            EXPECT_EQ(end_of_line, t.end_of_line);
            EXPECT_EQ(invalid_character, t.invalid_character);
        }
    }
    EXPECT_EQ(capture.text(), "Invalid character:  \nInvalid character: ;\nInvalid character: \r\n");
}
