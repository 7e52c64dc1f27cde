// tapecast run as a program: options, listing, selection, output file and exit statuses.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixtures.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/wav.hpp"
#include "run_program.hpp"

using namespace tapecast_test;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

namespace {

const std::string help_text =
    "Usage: tapecast -h|-v\n"
    "       tapecast -l file [file...]\n"
    "       tapecast [-i] [-r|-s] -o output_file_name file [file...]\n"
    "Options:\n"
    "       -h: show this help message and exit successfully\n"
    "       -i: generate an inverted waveform\n"
    "       -l: list files' contents\n"
    "       -o output_file_name[.wav]: use output_file_name.wav as output\n"
    "       -r: record in the C64 ROM's own tape format\n"
    "       -s: create stand-alone files\n"
    "       -v: show version and copyright info and exit successfully\n";

const std::string version_text =
    "TAPECAST version 1.2, Copyright (C) 2026 the turbotape developers\n"
    "This program is free software, distributed under the MIT License.\n"
    "See the file LICENSE for its terms.\n";

// Has no line end: the typed answer comes through a pipe and is not echoed, so the expected
// outputs continue right after the colon with messages or conversions.
const std::string prompt = "Enter the numbers of the games you want to convert:";

// Runs tapecast with dir as its working folder, so relative names in args and in its messages
// refer to files there. With the default empty input, standard input ends at once and a question
// finds no answer instead of waiting for one.
RunResult tapecast(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "")
{
    RunOptions options;
    options.dir = dir.path();
    options.input = input;
    options.timeout_seconds = 60;
    return test_support::run_program(TAPECAST_PATH, args, options);
}

// Sorted, as directory_iterator gives entries in no fixed order. Comparing the full list also
// catches files left behind by a run; names inside subfolders are not included.
std::vector<std::string> files_in(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Archive used by the selection cases: 5 slots, entries 1, 2 and 4 used.
std::string archive_124()
{
    // Index k holds entry k + 1. Entry 3 has zeros in both leading fields and entry 5 only in the
    // first; the selection cases expect both to be reported as not used.
    std::vector<T64Record> r(5);
    r[0] = {1, 1, 0x0801, 0x0804, 0, "ONE", "abc"};
    r[1] = {1, 1, 0x1000, 0x1001, 0, "TWO", "d"};
    r[2] = {0, 0, 0, 0, 0, "", ""};
    r[3] = {1, 1, 0x2000, 0x2002, 0, "FOUR", "ef"};
    r[4] = {0, 1, 0, 0, 0, "", ""};
    return t64(r, 5);
}

}  // namespace

// Command lines that end before an input is opened: x.prg does not exist, yet no expected output
// mentions it. A fresh folder for each case shows that no output file appears either.
TEST(Options, EarlyEndsAndStatuses)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        bool diagnostic;
    };
    const std::string no_input = "No input files specified!\n" + help_text;
    const std::string no_rom_loader = "The -r and -s options cannot be used together!\n";
    // The rows fix which message wins. Help goes before version in either order, and both go
    // before missing files; help also goes before the -r and -s conflict. The command line is read
    // to its end first, so an unknown option after -h still gives status 1, and so does -o without
    // a value. Missing files are reported ahead of the conflict, which in turn comes ahead of
    // listing.
    const std::vector<Case> cases = {
        {{}, 1, no_input, false},
        {{"-l"}, 1, no_input, false},
        {{"-o", "name"}, 1, no_input, false},
        {{"-i", "-s", "--"}, 1, no_input, false},
        {{"-h", "-v", "-l"}, 0, help_text, false},
        {{"-vh"}, 0, help_text, false},
        {{"-v", "-l", "x.prg"}, 0, version_text, false},
        {{"-h", "-x"}, 1, help_text, true},
        {{"-v", "-o"}, 1, help_text, true},
        {{"--help"}, 0, help_text, false},
        {{"--version"}, 0, version_text, false},
        {{"--version", "--help", "-l"}, 0, help_text, false},
        {{"-l", "--version", "x.prg"}, 0, version_text, false},
        {{"--help", "--bogus"}, 1, help_text, true},
        {{"--json"}, 1, no_input, false},
        {{"--json", "-o", "out", "x.prg"}, 1, "The --json option works only with -l!\n", false},
        {{"x.prg"}, 1, "You must specify the output file with the -o option!\n", false},
        {{"-i", "-s", "x.prg"}, 1, "You must specify the output file with the -o option!\n", false},
        // The ROM format needs no loader: -r and -s together are refused, in any mode.
        {{"-r", "-s", "-o", "out", "x.prg"}, 1, no_rom_loader, false},
        {{"-isr", "-l", "x.prg"}, 1, no_rom_loader, false},
        {{"-r", "-s"}, 1, no_input, false},
        {{"-r", "-s", "-h"}, 0, help_text, false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        TempDir dir;
        RunResult r = tapecast(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(!r.err.empty(), c.diagnostic) << r.err;
        EXPECT_TRUE(files_in(dir).empty());
    }
}

TEST(Options, ComeBeforeTheFileNames)
{
    // One folder serves all the cases, since a listing or a refused command line changes nothing
    // in it; the check at the end of the loop holds the program to that. The file named - makes a
    // lone minus sign an input that can be opened.
    TempDir dir;
    write_file(dir / "-", prg(0x0801, "abc"));
    write_file(dir / "a.prg", prg(0x0801, "abc"));
    // The end address is one past the last byte: 3 bytes at 2049 end at 2052.
    const std::string listed_dash = "-: program file\nStart address: 2049 (hex 0801), end address: 2052 (hex 0804)\n";
    const std::string listed_a = "a.prg: program file\nStart address: 2049 (hex 0801), end address: 2052 (hex 0804)\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string misplaced;  // the option named on standard error
    };
    const std::vector<Case> cases = {
        // A lone minus sign is a file name, also the first one; what follows it is not an option.
        {{"-l", "-", "-v"}, 1, help_text, "-v"},
        {{"-l", "a.prg", "-o", "out"}, 1, help_text, "-o"},
        {{"-o", "out", "a.prg", "--json"}, 1, help_text, "--json"},
        {{"-h", "a.prg", "-x"}, 1, help_text, "-x"},
        {{"-l", "a.prg", "-"}, 0, listed_a + listed_dash, ""},
        // After "--" every argument is a file name.
        {{"-l", "--", "-", "-v", "--", "-x"}, 0,
         listed_dash + "Could not open file -v\nCould not open file --\nCould not open file -x\n", ""},
        // "--" as the value of -o does not end the options.
        {{"-l", "-o", "--", "a.prg", "-v"}, 1, help_text, "-v"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        RunResult r = tapecast(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        if (c.misplaced.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_EQ(r.err, std::string(TAPECAST_PATH) + ": " + c.misplaced + ": options come before the file names\n");
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"-", "a.prg"}));
    }
}

TEST(Listing, EveryKindOfInput)
{
    TempDir dir;
    std::vector<T64Record> r(3);
    r[0] = {1, 1, 0x0801, 0x0804, 0, "FIRST", "abc"};
    // Has 0 in its second field, so it is not listed and not counted among the used entries, yet
    // the entry after it keeps the number 3. That one's end address 0x0000 is shown as stored, not
    // as 65536.
    r[1] = {1, 0, 0x1000, 0x1001, 0, "FILE TYPE 0", "x"};
    r[2] = {1, 1, 0xC000, 0x0000, 0, "WRAPS", ""};
    write_file(dir / "arch.t64", t64(r, 3, "MY TAPE"));
    write_file(dir / "one.t64", t64({{1, 1, 0x0801, 0x0802, 0, "SOLO", "z"}}, 1, "", "C64S tape file"));
    write_file(dir / "none.t64", t64({}, 0, "EMPTY"));
    // 7 + 9 = 16 name bytes; the explicit length is needed because the zeros would end a C string.
    // The listing shows the name up to the first zero. 0xC000 + 16384 = 65536, which needs five
    // hex digits.
    write_file(dir / "game.p00", p00(std::string("GAME\0\0\0", 7) + std::string(9, '\0'), 0xC000,
                                     std::string(16384, 'g')));
    write_file(dir / "prog", prg(0xFFFF, "a"));
    write_file(dir / "junk", "x");
    // -l takes effect although -o is given, and inputs that are missing or not recognized leave
    // the status at 0.
    RunResult res = tapecast(dir, {"-o", "out", "-l", "arch.t64", "one.t64", "none.t64", "game.p00", "prog",
                                   "junk", "missing"});
    EXPECT_EQ(res.status, 0);
    const std::string heading =
        "                      Start address    End address\n"
        "  No. Name              dec   hex       dec   hex\n"
        "--------------------------------------------------\n";
    EXPECT_EQ(res.out,
              "arch.t64: T64 file\n"
              "3 total entries, 2 used entries, tape name: MY TAPE                 \n" +
                  heading +
                  "    1 FIRST             2049  0801      2052  0804\n"
                  "    3 WRAPS            49152  c000         0  0000\n"
                  "one.t64: T64 file\n"
                  "1 total entry, 1 used entry, tape name:                         \n" +
                  heading +
                  "    1 SOLO              2049  0801      2050  0802\n"
                  "none.t64: T64 file\n"
                  "0 total entries, 0 used entries, tape name: EMPTY                   \n" +
                  heading +
                  "game.p00: P00 file\n"
                  "Start address: 49152 (hex c000), end address: 65536 (hex 10000), name: GAME\n"
                  "prog: program file\n"
                  "Start address: 65535 (hex ffff), end address: 65536 (hex 10000)\n"
                  "junk is not a recognized file type\n"
                  "Could not open file missing\n");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"arch.t64", "game.p00", "junk", "none.t64", "one.t64", "prog"}));
}

// Every input in one document: names, kinds, entries, and an error for what cannot be listed.
// C64 names and tape names keep every byte as the code point of its value; file names keep their
// UTF-8.
TEST(Listing, AsOneJsonDocument)
{
    TempDir dir;
    std::vector<T64Record> r(3);
    r[0] = {1, 1, 0x0801, 0x0804, 0, "FIRST", "abc"};
    // Left out of the entries, while total_entries still counts it: 3 in all, numbers 1 and 3
    // listed.
    r[1].entry_type = 0;
    r[2] = {1, 1, 0x1000, 0x1001, 0, "Q\"B\\S\x01\xc1", "x"};
    write_file(dir / "arch.t64", t64(r, 3, "MY \"TAPE\""));
    write_file(dir / "game.p00", p00(std::string("GAME") + std::string(12, '\0'), 0xC000, std::string(16384, 'g')));
    write_file(dir / "prog", prg(0xFFFF, "a"));
    write_file(dir / "junk", "x");
    write_file(dir / "caf\xc3\xa9.prg", prg(0x0801, "z"));
    // FF is not valid in UTF-8, so this file name is given by the code point U+00FF, bytes C3 BF,
    // while the valid name above stays as it is. The program has no bytes, so its start and end
    // are both 2049.
    write_file(dir / "bad\xff", prg(0x0801, ""));
    write_file(dir / "none.t64", t64({}, 0, "EMPTY"));
    RunResult res = tapecast(dir, {"-o", "out", "-l", "--json", "arch.t64", "game.p00", "prog", "junk", "missing",
                                   "caf\xc3\xa9.prg", "bad\xff", "none.t64"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out,
              "{\n"
              "  \"inputs\": [\n"
              "    {\"file\": \"arch.t64\", \"kind\": \"t64\", \"tape_name\": \"MY \\\"TAPE\\\"" + std::string(15, ' ') +
                  "\", \"total_entries\": 3, \"entries\": [\n"
                  "      {\"number\": 1, \"name\": \"FIRST           \", \"start\": 2049, \"end\": 2052},\n"
                  "      {\"number\": 3, \"name\": \"Q\\\"B\\\\S\\u0001\xc3\x81" + std::string(9, ' ') +
                  "\", \"start\": 4096, \"end\": 4097}\n"
                  "    ]},\n"
                  "    {\"file\": \"game.p00\", \"kind\": \"p00\", \"entries\": [\n"
                  "      {\"number\": 1, \"name\": \"GAME" + [] {
                      std::string zeros;
                      for (int i = 0; i < 12; ++i) zeros += "\\u0000";
                      return zeros;
                  }() + "\", \"start\": 49152, \"end\": 65536}\n"
                  "    ]},\n"
                  "    {\"file\": \"prog\", \"kind\": \"prg\", \"entries\": [\n"
                  "      {\"number\": 1, \"name\": \"                \", \"start\": 65535, \"end\": 65536}\n"
                  "    ]},\n"
                  "    {\"file\": \"junk\", \"kind\": null, \"error\": \"not a recognized file type\"},\n"
                  "    {\"file\": \"missing\", \"kind\": null, \"error\": \"cannot be opened\"},\n"
                  "    {\"file\": \"caf\xc3\xa9.prg\", \"kind\": \"prg\", \"entries\": [\n"
                  "      {\"number\": 1, \"name\": \"                \", \"start\": 2049, \"end\": 2050}\n"
                  "    ]},\n"
                  "    {\"file\": \"bad\xc3\xbf\", \"kind\": \"prg\", \"entries\": [\n"
                  "      {\"number\": 1, \"name\": \"                \", \"start\": 2049, \"end\": 2049}\n"
                  "    ]},\n"
                  "    {\"file\": \"none.t64\", \"kind\": \"t64\", \"tape_name\": \"EMPTY" + std::string(19, ' ') +
                  "\", \"total_entries\": 0, \"entries\": []}\n"
                  "  ]\n"
                  "}\n");
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// One answer typed at the question about archive_124() and what has to come of it. asked_again
// means a second prompt; unless typed holds another line, that question meets the end of the input
// and adds nothing.
struct SelectionCase {
    std::string typed;
    // Entry numbers in the order of conversion, which is ascending however they were typed.
    std::vector<int> converted;
    std::string printed;  // between the prompt and the conversions
    bool asked_again;
};

class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, TypedLine)
{
    const auto& c = GetParam();
    TempDir dir;
    write_file(dir / "arch.t64", archive_124());
    write_file(dir / "out.wav", "old contents");
    RunResult r = tapecast(dir, {"-o", "out", "arch.t64"}, c.typed);
    EXPECT_EQ(r.status, 0);
    // Indexed by entry number; 0 and 3 are fillers, as no case converts them.
    const char* names[] = {"", "ONE", "TWO", "", "FOUR"};
    std::string expected = "arch.t64: T64 file\n" + prompt + c.printed;
    if (c.asked_again) expected += prompt;
    for (int n : c.converted) expected += "Converting " + std::to_string(n) + " (" + name16(names[n]) + ")\n";
    EXPECT_EQ(r.out, expected);
    // Nothing converted: the file of the output's name stays as it was.
    EXPECT_EQ(read_file(dir / "out.wav") == "old contents", c.converted.empty());
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"arch.t64", "out.wav"}));
}

// Bounds left out are 1 and the last slot: - means 1-5 and 4- means 4-5, while 7- runs backwards
// and is refused. 0 counts as 1. Repeated and unordered numbers are merged, so 4,2,2 gives 2 and
// 4, and empty items between commas select nothing. An unused or missing entry is reported without
// a new question. A malformed item brings a second prompt, but what stood before it stays
// selected: 1, 4 fails at the space and still converts 1. The huge number is held at 65536 instead
// of overflowing.
INSTANTIATE_TEST_SUITE_P(
    Tapecast, Selection,
    testing::Values(SelectionCase{"1-3\n", {1, 2}, "Entry 3 is not used or does not exist\n", false},
                    SelectionCase{"4,2,2\n", {2, 4}, "", false},
                    SelectionCase{"4-\n", {4}, "Entry 5 is not used or does not exist\n", false},
                    SelectionCase{"-2\n", {1, 2}, "", false}, SelectionCase{"0-2\n", {1, 2}, "", false},
                    SelectionCase{"-\n",
                                  {1, 2, 4},
                                  "Entry 3 is not used or does not exist\nEntry 5 is not used or does not exist\n",
                                  false},
                    SelectionCase{"0\n", {1}, "", false}, SelectionCase{"\n", {}, "", false},
                    SelectionCase{"1,,4,\n", {1, 4}, "", false},
                    SelectionCase{"3-2\n", {}, "The range 3-2 is invalid\n", true},
                    SelectionCase{"7-\n", {}, "The range 7- is invalid\n", true},
                    SelectionCase{"1-2-4\n", {}, "Too many '-' signs in range 1-2-4\n", true},
                    SelectionCase{"1, 4\n", {1}, "Invalid character:  \n", true},
                    SelectionCase{"2;4\n", {}, "Invalid character: ;\n", true},
                    SelectionCase{"9\n", {}, "Entry 9 is not used or does not exist\n", false},
                    // A line cut off by the end of the input still counts; so does a zero byte ending it.
                    SelectionCase{"2", {2}, "", false}, SelectionCase{std::string("4\0;x\n", 5), {4}, "", false},
                    SelectionCase{"99999999999999999999\n", {}, "Entry 65536 is not used or does not exist\n", false},
                    SelectionCase{"4-2\n1\n", {1}, "The range 4-2 is invalid\n", true},
                    SelectionCase{"1\r\n", {}, "Invalid character: \r\n", true}));

// Both questions read the same standard input. The line's 1, 97 commas and 2 make 99 characters;
// the 4 behind them has to reach b.t64 and must neither join the 2 as 24 nor be thrown away with
// the rest of the line.
TEST(SelectionRuns, LongLineRemainderAnswersTheNextQuestion)
{
    TempDir dir;
    write_file(dir / "a.t64", archive_124());
    write_file(dir / "b.t64", archive_124());
    // The first 99 characters select 1 and 2; the rest of the line is the next archive's answer.
    std::string line = "1" + std::string(97, ',') + "2" + "4\n";
    RunResult r = tapecast(dir, {"-o", "out", "a.t64", "b.t64"}, line);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a.t64: T64 file\n" + prompt + "Converting 1 (" + name16("ONE") + ")\nConverting 2 (" +
                         name16("TWO") + ")\nb.t64: T64 file\n" + prompt + "Converting 4 (" + name16("FOUR") + ")\n");
}

// Entry 3 is the one used entry of the first archive, so it is converted without a question, and
// the typed line is still there for the second. That one is made with no records and 2 as its
// entry count: the question is asked, and - stands for 1-2, both reported.
TEST(SelectionRuns, AskedOnlyWithoutExactlyOneUsedEntry)
{
    TempDir dir;
    std::vector<T64Record> one(4);
    one[2] = {1, 1, 0x0801, 0x0802, 0, "ONLY", "q"};
    for (int k : {0, 1, 3}) one[k].entry_type = 0;
    write_file(dir / "one.t64", t64(one, 4));
    write_file(dir / "none.t64", t64({}, 2));
    RunResult r = tapecast(dir, {"-o", "out", "one.t64", "none.t64"}, "-\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "one.t64: T64 file\nConverting 3 (" + name16("ONLY") + ")\nnone.t64: T64 file\n" + prompt +
                         "Entry 1 is not used or does not exist\nEntry 2 is not used or does not exist\n");
    EXPECT_TRUE(fs::exists(dir / "out.wav"));
}

TEST(OutputFile, NameRule)
{
    // The suffix .wav is added unless the argument has it already, in all lower or all upper case
    // and with something before it. So tape.Wav and a bare .wav get a second one, and an empty
    // argument becomes .wav.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tape", "tape.wav"}, {"TAPE.WAV", "TAPE.WAV"}, {"tape.wav", "tape.wav"}, {"tape.Wav", "tape.Wav.wav"},
        {".wav", ".wav.wav"}, {"a.wav", "a.wav"},       {"", ".wav"},
    };
    for (const auto& [argument, name] : cases) {
        SCOPED_TRACE(argument);
        TempDir dir;
        write_file(dir / "in.prg", prg(0x0801, "x"));
        RunResult r = tapecast(dir, {"-o", argument, "in.prg"});
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> expected = {name, "in.prg"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files_in(dir), expected);
    }
}

TEST(OutputFile, CannotBeCreated)
{
    TempDir dir;
    write_file(dir / "in.prg", prg(0x0801, "x"));
    // The message gives the name with .wav added, and nothing about in.prg is printed: the output
    // is tried before the first input is announced.
    RunResult r = tapecast(dir, {"-o", "no/such/dir/out", "in.prg"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "Could not create file no/such/dir/out.wav\n");
}

TEST(OutputFile, NotARegularFileIsRefusedAndKept)
{
    struct Case {
        std::string label;
        // A plain function pointer, to which the lambdas convert because they capture nothing. The
        // ASSERT_EQ inside them needs a void function and leaves just the lambda when it fails,
        // not the test.
        void (*make)(const fs::path& output, const fs::path& dir);
        fs::file_type type;  // of what the output's name reaches, before and after
    };
    const std::vector<Case> cases = {
        // A FIFO without a reader must not make the program wait for one.
        {"FIFO", [](const fs::path& output, const fs::path&) { ASSERT_EQ(::mkfifo(output.c_str(), 0644), 0); },
         fs::file_type::fifo},
        {"link to a FIFO",
         [](const fs::path& output, const fs::path& dir) {
             ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
             fs::create_symlink("pipe", output);
         },
         fs::file_type::fifo},
        {"folder", [](const fs::path& output, const fs::path&) { fs::create_directory(output); },
         fs::file_type::directory},
        {"link to a device", [](const fs::path& output, const fs::path&) { fs::create_symlink("/dev/null", output); },
         fs::file_type::character},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "in.prg", prg(0x0801, "x"));
        c.make(dir / "out.wav", dir.path());
        const std::vector<std::string> before = files_in(dir);
        RunOptions options;
        options.dir = dir.path();
        // Opening a FIFO for writing normally blocks until a reader comes, so a program that did
        // so would run into this limit and show up as timed_out rather than as a refusal.
        options.timeout_seconds = 10;
        RunResult r = test_support::run_program(TAPECAST_PATH, {"-o", "out", "in.prg"}, options);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, "Could not create file out.wav\n");
        EXPECT_EQ(files_in(dir), before);
        // fs::status follows links, so for the two links this is the type of the target; the list
        // of names above does not show a type.
        EXPECT_EQ(fs::status(dir / "out.wav").type(), c.type);
    }
}

TEST(OutputFile, NothingConvertedLeavesNoFileAndAnOlderOneAsItWas)
{
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older file" : "no older file");
        TempDir dir;
        if (older) write_file(dir / "out.wav", "an older recording");
        write_file(dir / "junk", "x");
        write_file(dir / "none.t64", t64({}, 0));
        // Three inputs that give nothing to convert, one for each reason: it cannot be opened, is
        // not recognized, or has no entries. The typed 1 answers the question about none.t64.
        RunResult r = tapecast(dir, {"-o", "out", "missing", "junk", "none.t64"}, "1\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Could not open file missing\njunk is not a recognized file type\nnone.t64: T64 file\n" +
                             prompt + "Entry 1 is not used or does not exist\n");
        std::vector<std::string> expected = {"junk", "none.t64"};
        if (older) expected.push_back("out.wav");
        EXPECT_EQ(files_in(dir), expected);
        if (older) {
            EXPECT_TRUE(read_file(dir / "out.wav") == "an older recording") << "the older file was replaced";
        }
    }
}

TEST(OutputFile, ProgramsInOrderWithOneSecondBetween)
{
    TempDir dir;
    write_file(dir / "a.prg", prg(0x0801, pattern(10, 1)));
    write_file(dir / "b.p00", p00(name16("BEE"), 0x2000, pattern(20, 2)));
    write_file(dir / "c.t64", t64({{1, 1, 0x3000, 0x3005, 0, "SEA", pattern(5, 3)}}, 1));
    // The joined recording is checked against recordings made one by one: their samples without
    // the headers, with a marker byte after each. This relies on no sample having the value 1.
    std::string alone;
    for (const char* name : {"a.prg", "b.p00", "c.t64"}) {
        ASSERT_EQ(tapecast(dir, {"-o", "one", name}).status, 0);
        alone += read_file(dir / "one.wav").substr(turbotape::format::wav::header_size) + '\x01';
    }
    RunResult r = tapecast(dir, {"-o", "all", "a.prg", "b.p00", "c.t64"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a.prg: program file\nConverting a.prg\nb.p00: P00 file\nConverting b.p00\n"
                     "c.t64: T64 file\nConverting 1 (SEA             )\n");
    std::string all = read_file(dir / "all.wav");
    std::string silence(turbotape::format::wav::sample_rate, static_cast<char>(turbotape::format::wav::silence));
    std::string expected = alone;
    // The marker bytes stand between the single recordings; the joined one has a second of silence there.
    expected.pop_back();
    // The loop ends because the silence put in holds no marker itself.
    std::size_t at;
    while ((at = expected.find('\x01')) != std::string::npos) expected.replace(at, 1, silence);
    auto header = turbotape::format::wav::make_header(static_cast<std::uint32_t>(all.size()));
    EXPECT_EQ(all.substr(0, turbotape::format::wav::header_size), std::string(header.begin(), header.end()));
    // A bare comparison: EXPECT_EQ would print both recordings in full on failure.
    EXPECT_TRUE(all.substr(turbotape::format::wav::header_size) == expected) << "sample data differ";
}

TEST(OutputFile, FailedWriteEndsWithStatus5AndLeavesTheOlderFileAsItWas)
{
    TempDir dir;
    // Long enough for its recording to pass 100000 bytes well before the end, so the two limits
    // meet different writes.
    write_file(dir / "in.prg", prg(0x0801, pattern(2000)));
    ASSERT_EQ(tapecast(dir, {"-o", "full", "in.prg"}).status, 0);
    // A first run without a limit measures the recording, so that full_length - 1 makes room for
    // all but the last byte. The file is then removed, as the checks below list the whole folder.
    long full_length = static_cast<long>(fs::file_size(dir / "full.wav"));
    fs::remove(dir / "full.wav");
    // Limits met while the programs are written, and only by the last samples, flushed at the end;
    // a full disk is the same to the program.
    for (bool older : {false, true}) {
        for (long limit : {100000L, full_length - 1}) {
            SCOPED_TRACE(std::to_string(limit) + (older ? ", an older file" : ""));
            // The cases without an older file run first: the folder is shared, and this file stays
            // in it once written.
            if (older) write_file(dir / "out.wav", "an older recording");
            RunOptions options;
            options.dir = dir.path();
            // With the limit reached and SIGXFSZ ignored, write fails with EFBIG instead of the
            // signal ending the program.
            options.file_size_limit = limit;
            RunResult r = test_support::run_program(TAPECAST_PATH, {"-o", "out", "in.prg"}, options);
            EXPECT_EQ(r.status, 5);
            EXPECT_EQ(r.out, "in.prg: program file\nConverting in.prg\nCould not write file out.wav\n");
            if (older) {
                EXPECT_EQ(files_in(dir), (std::vector<std::string>{"in.prg", "out.wav"}));
                EXPECT_TRUE(read_file(dir / "out.wav") == "an older recording") << "the older file was replaced";
            } else {
                EXPECT_EQ(files_in(dir), (std::vector<std::string>{"in.prg"}));
            }
        }
    }
}

TEST(OutputFile, ShortInputGetsAWarning)
{
    TempDir dir;
    // The entry claims 100 bytes but the archive holds 10 of them, which leaves 90 missing.
    std::string archive = t64({{1, 1, 0x0801, 0x0801 + 100, 0, "SHORT", pattern(10)}}, 1);
    write_file(dir / "short.t64", archive);
    // A program file has no end address: its length alone sets the end, so it cannot be short and
    // gets no warning.
    write_file(dir / "cut.prg", prg(0x0801, "ab"));
    RunResult r = tapecast(dir, {"-o", "out", "short.t64", "cut.prg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "short.t64: T64 file\nConverting 1 (" + name16("SHORT") +
                         ")\nWarning: short.t64 ends 90 bytes early; the missing bytes are recorded as 0\n"
                         "cut.prg: program file\nConverting cut.prg\n");
}

TEST(OutputFile, AlsoAnInputIsRefused)
{
    TempDir dir;
    fs::create_directory(dir / "sub");
    const std::string program = prg(0x0801, "abc");
    write_file(dir / "prog.wav", program);
    write_file(dir / "other.prg", program);
    // Together with the hard link, a second name for other.prg: comparing paths as text would not
    // find that output and input are the same file.
    fs::create_symlink("other.prg", dir / "link.wav");
    fs::create_hard_link(dir / "other.prg", dir / "hard.wav");
    struct Case {
        std::vector<std::string> args;
        std::string final_name;
    };
    // The clash has to be found wherever the input stands among the arguments, also behind a
    // missing one, and when the output is spelled differently, as ./sub/../prog for prog.wav; sub
    // exists so that this path resolves.
    const std::vector<Case> cases = {
        {{"-o", "prog.wav", "prog.wav"}, "prog.wav"},
        {{"-o", "prog", "missing", "other.prg", "prog.wav"}, "prog.wav"},
        {{"-o", "./sub/../prog", "prog.wav"}, "./sub/../prog.wav"},
        {{"-o", "link", "other.prg"}, "link.wav"},
        {{"-o", "hard.wav", "other.prg"}, "hard.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.final_name);
        RunResult r = tapecast(dir, c.args);
        EXPECT_EQ(r.status, 5);
        // The refusal is all that is printed, so it comes before the inputs are gone through, the
        // missing one included.
        EXPECT_EQ(r.out, c.final_name + " is also an input file\n");
        EXPECT_EQ(read_file(dir / "prog.wav"), program);
        EXPECT_EQ(read_file(dir / "other.prg"), program);
    }
}

TEST(OutputFile, UnrelatedFileOfTheSameNameIsReplaced)
{
    TempDir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "out.wav", prg(0x0801, "abc"));
    write_file(dir / "out.wav", "an older recording");
    RunResult r = tapecast(dir, {"-o", "out.wav", "sub/out.wav"});
    EXPECT_EQ(r.status, 0);
    std::string wav = read_file(dir / "out.wav");
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The header's data size has to match the samples that follow it.
    EXPECT_EQ(turbotape::format::read_le32(reinterpret_cast<const unsigned char*>(wav.data()) + turbotape::format::wav::data_size_offset),
              wav.size() - turbotape::format::wav::header_size);
    EXPECT_EQ(read_file(dir / "sub" / "out.wav"), prg(0x0801, "abc"));
    struct stat status;
    ASSERT_EQ(::stat((dir / "out.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(OutputFile, SignalOptionsReachTheWriters)
{
    TempDir dir;
    write_file(dir / "in.prg", prg(0x0801, pattern(100)));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-o", "normal", "in.prg"}, {"-i", "-o", "inverted", "in.prg"}, {"-s", "-o", "loader", "in.prg"}})
        ASSERT_EQ(tapecast(dir, args).status, 0);
    std::string normal = read_file(dir / "normal.wav").substr(turbotape::format::wav::header_size);
    std::string inverted = read_file(dir / "inverted.wav").substr(turbotape::format::wav::header_size);
    std::string loader = read_file(dir / "loader.wav").substr(turbotape::format::wav::header_size);
    // -i mirrors every sample about the zero line 128.
    ASSERT_EQ(inverted.size(), normal.size());
    // Counts matches so that a failure prints one number instead of a line per sample. The samples
    // are read as unsigned bytes, since char may be signed; a 100 then mirrors to 156, and 128 to
    // itself.
    std::size_t mirrored = 0;
    for (std::size_t i = 0; i < normal.size(); ++i)
        mirrored += static_cast<unsigned char>(inverted[i]) == 256 - static_cast<unsigned char>(normal[i]);
    EXPECT_EQ(mirrored, normal.size());
    // -s puts the loader in front of the same Turbo Tape file.
    ASSERT_GT(loader.size(), normal.size());
    // Compares the last normal.size() samples, so the length of the loader itself does not matter.
    EXPECT_TRUE(loader.compare(loader.size() - normal.size(), normal.size(), normal) == 0);
}
