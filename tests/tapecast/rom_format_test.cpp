// tapecast -r: programs recorded in the C64 ROM's own tape format, read back by the library's
// ROM-format core byte for byte, with the header's type, addresses and name.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "run_program.hpp"
#include "decode/rom_recording.hpp"

using namespace tapecast_test;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;
using turbotape::decode::RomFile;
using turbotape::decode::RomVerdict;

namespace {

// Header types of a program: relocatable (loaded at the start of BASIC) or loaded at its own address.
constexpr int relocatable = 1;
constexpr int own_address = 3;

RunResult tapecast(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "")
{
    RunOptions options;
    options.dir = dir.path();
    options.input = input;
    options.timeout_seconds = 300;
    return test_support::run_program(TAPECAST_PATH, args, options);
}

// Records the inputs with -r (and -i when inverted) into rec.wav and decodes it with the ROM core.
std::vector<RomFile> record_and_decode(const TempDir& dir, bool inverted, const std::vector<std::string>& inputs,
                                       const std::string& typed = "")
{
    std::vector<std::string> args;
    if (inverted) args.push_back("-i");
    args.insert(args.end(), {"-r", "-o", "rec.wav"});
    args.insert(args.end(), inputs.begin(), inputs.end());
    const RunResult run = tapecast(dir, args, typed);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string wav = read_file(dir / "rec.wav");
    auto files = turbotape::decode::decode_rom_recording(
        {reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()}, inverted);
    EXPECT_TRUE(files.ok()) << files.error().detail;
    return files.ok() ? std::move(files).value() : std::vector<RomFile>{};
}

// The decoded file is the program, whole and good, under the expected header.
void expect_program(const RomFile& file, int type, unsigned start, const std::string& name, const std::string& data)
{
    EXPECT_EQ(file.verdict, RomVerdict::complete);
    EXPECT_TRUE(file.repaired_positions.empty() && file.header_repaired_positions.empty())
        << "the first copies must be good";
    EXPECT_EQ(file.header.type, type);
    EXPECT_EQ(file.header.addresses.start(), start);
    EXPECT_EQ(file.header.addresses.end(), start + data.size());
    EXPECT_EQ(std::string(file.header.name.bytes.begin(), file.header.name.bytes.end()), name16(name));
    EXPECT_EQ(std::string(file.header_block.begin() + 21, file.header_block.end()), std::string(171, ' '))
        << "the filler";
    EXPECT_TRUE(std::string(file.bytes.begin(), file.bytes.end()) == data) << "the program's bytes";
}

}  // namespace

TEST(RomFormat, RoundTripsEverySizeTypeAndPolarity)
{
    enum class Kind { prg, p00, t64 };
    struct Case {
        Kind kind;
        unsigned start;
        std::size_t size;
        bool inverted;
        int type;
    };
    const Case cases[] = {
        {Kind::prg, 0x0801, 0, true, relocatable},  // an empty data block: the countdown and the checkbyte
        {Kind::prg, 0x0801, 1, false, relocatable},
        {Kind::p00, 0xC000, 1, true, own_address},
        {Kind::t64, 0x1000, 191, false, own_address},
        {Kind::prg, 0x0801, 192, true, relocatable},
        {Kind::p00, 0x0800, 193, false, own_address},  // a byte below the start of BASIC
        {Kind::t64, 0x0802, 5000, true, own_address},
        {Kind::prg, 0x0801, 60 * 1024, false, relocatable},
        {Kind::p00, 0x0C00, 60 * 1024, true, own_address},
    };
    for (const Case& c : cases) {
        const char* kind = c.kind == Kind::prg ? "program file" : c.kind == Kind::p00 ? "P00 file" : "T64 archive";
        SCOPED_TRACE(testing::Message() << kind << ", " << c.size << " bytes at $" << std::hex << c.start
                                        << (c.inverted ? ", inverted" : ", normal"));
        TempDir dir;
        const std::string data = pattern(c.size, unsigned(c.size));
        // A plain program file holds no name: it goes on the tape as 16 blanks.
        const std::string name = c.kind == Kind::prg ? "" : "PROGRAM " + std::to_string(c.size);
        std::string file;
        switch (c.kind) {
        case Kind::prg: file = prg(c.start, data); break;
        case Kind::p00: file = p00(name16(name), c.start, data); break;
        case Kind::t64: file = t64({{1, 1, c.start, c.start + unsigned(c.size), 0, name, data}}, 1); break;
        }
        write_file(dir / "in", file);
        const std::vector<RomFile> files = record_and_decode(dir, c.inverted, {"in"});
        ASSERT_EQ(files.size(), 1u);
        expect_program(files[0], c.type, c.start, name, data);
    }
}

TEST(RomFormat, SeveralProgramsInOneRecording)
{
    TempDir dir;
    const std::string hello = pattern(300, 1), game = pattern(1000, 2), first = pattern(40, 3), fourth = pattern(512, 4);
    std::vector<T64Record> records(4);
    records[0] = {1, 1, 0x0801, 0x0801 + 40, 0, "FIRST", first};
    records[1] = {1, 1, 0x1000, 0x1000 + 77, 0, "SECOND", pattern(77, 5)};
    records[2].entry_type = 0;
    records[3] = {1, 1, 0x8000, 0x8000 + 512, 0, "FOURTH", fourth};
    // One entry announcing 50 bytes of which the archive holds 20: the rest is recorded as 0.
    const std::string cut = pattern(20, 6);
    write_file(dir / "hello.prg", prg(0x0801, hello));
    write_file(dir / "game.p00", p00(name16("GAME"), 0xC000, game));
    write_file(dir / "several.t64", t64(records, 4));
    write_file(dir / "short.t64", t64({{1, 1, 0x4000, 0x4000 + 50, 0, "SHORT", cut}}, 1));
    // No ROM header holds the end address 65536 either: that program is skipped.
    write_file(dir / "top.prg", prg(0xC000, pattern(16384, 7)));

    std::vector<std::string> args = {"-N", "-r", "-o", "rec", "hello.prg", "game.p00", "top.prg", "several.t64", "short.t64"};
    const RunResult run = tapecast(dir, args, "4,1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "hello.prg: program file\nConverting hello.prg\n"
                       "game.p00: P00 file\nConverting game.p00\n"
                       "top.prg: program file\n"
                       "Skipping top.prg: it ends at address 65536, which a ROM tape header cannot hold\n"
                       "several.t64: T64 file\nEnter the numbers of the games you want to convert:"
                       "Converting 1 (FIRST           )\nConverting 4 (FOURTH          )\n"
                       "short.t64: T64 file\nConverting 1 (SHORT           )\n"
                       "Warning: short.t64 ends 30 bytes early; the missing bytes are recorded as 0\n");
    const std::string wav = read_file(dir / "rec.wav");
    auto files = turbotape::decode::decode_rom_recording({reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()});
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(files->size(), 5u);
    expect_program(files->at(0), relocatable, 0x0801, "HELLO", hello);
    expect_program(files->at(1), own_address, 0xC000, "GAME", game);
    expect_program(files->at(2), relocatable, 0x0801, "FIRST", first);
    expect_program(files->at(3), own_address, 0x8000, "FOURTH", fourth);
    expect_program(files->at(4), own_address, 0x4000, "SHORT", cut + std::string(30, '\0'));
}
