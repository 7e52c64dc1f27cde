/*
 * Runs the tapecast program on small .prg files and checks the WAV file it writes, from the header
 * down to single samples. Plain recordings are compared with those of a separate generator.
 * Recordings with a loader are read back instead: first the ROM blocks, then, from the sample
 * where these end, the Turbo Tape bytes. The last test cuts the output short with a file size
 * limit. Each test works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include "turbotape/format/little_endian.hpp"
#include "render.hpp"
#include "rom_reader.hpp"
#include "run_program.hpp"
#include "encode/stand_alone_loader.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using signal_test::Samples;
using Bytes = std::vector<unsigned char>;
using test_support::run_program;

// expected_file reads 16 characters of the name whatever they are, so this must not get shorter.
constexpr char spaces[] = "                ";
constexpr std::size_t loader_length = (10000 + 300 + 5000 + 300 + 500) * 16 + 4 * 54 + 714 * 414 + 44100;

// A .prg of n pattern bytes at start.
std::string prg(unsigned start, std::size_t n)
{
    // The load address goes in front, low byte first: 0x0801 becomes 01 08.
    std::string file(2, '\0');
    file[0] = static_cast<char>(start & 0xFF);
    file[1] = static_cast<char>(start >> 8);
    return file + signal_test::pattern_bytes(n);
}

// Runs tapecast in dir and returns the samples of out.wav, checking its header's size fields.
Samples record(const test_support::TempDir& dir, std::vector<std::string> args)
{
    test_support::RunOptions options;
    options.dir = dir.path();
    auto r = run_program(TAPECAST_PATH, args, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string file = test_support::read_file(dir / "out.wav");
    EXPECT_GE(file.size(), 44u);
    // EXPECT_GE does not stop the function, so this return keeps the reads at offsets 4 and 40
    // inside the file.
    if (file.size() < 44) return {};
    auto p = reinterpret_cast<const unsigned char*>(file.data());
    // The first size field leaves out the 8 bytes up to its own end, the second the whole 44-byte
    // header: a file of 1044 bytes holds 1036 and 1000.
    EXPECT_EQ(turbotape::format::read_le32(p + 4), file.size() - 8);
    EXPECT_EQ(turbotape::format::read_le32(p + 40), file.size() - 44);
    return signal_test::wav_samples(file);
}

TEST(Recording, MatchesTheTestGeneratorsRecording)
{
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "normal");
        test_support::TempDir dir;
        std::string a = prg(0x0801, 500), b = prg(0x1000, 70);
        test_support::write_file(dir / "a.prg", a);
        test_support::write_file(dir / "b.prg", b);
        std::vector<std::string> args = {"-o", "out", "a.prg", "b.prg"};
        if (inverted) args.insert(args.begin(), "-i");
        Samples s = record(dir, args);
        // make_file takes the address separately, so the two address bytes of each .prg are
        // skipped.
        auto expected = test_support::recording_samples(
            {test_support::make_file("", 0x0801, Bytes(a.begin() + 2, a.end())),
             test_support::make_file("", 0x1000, Bytes(b.begin() + 2, b.end()))},
            inverted);
        EXPECT_EQ(s.size(), expected.size());
        EXPECT_TRUE(s == expected);
    }
}

class StandAlone : public testing::TestWithParam<bool> {};

TEST_P(StandAlone, RomBlocksThenTheTurboTapeFile)
{
    const bool inverted = GetParam();
    test_support::TempDir dir;
    std::string program = prg(0x0801, 300);
    test_support::write_file(dir / "prog.prg", program);
    std::vector<std::string> args = {"-s", "-o", "out", "prog.prg"};
    if (inverted) args.insert(args.begin(), "-i");
    Samples s = record(dir, args);

    std::size_t turbo = 0;
    // The blocks are read without being told the polarity, so both settings must give the same
    // ones. turbo receives the index of the sample where the Turbo Tape part begins.
    auto blocks = test_support::read_rom_blocks(s, 0, &turbo);
    ASSERT_EQ(blocks.size(), 4u);
    // Addresses are low byte first: 1, 8 is 0x0801 and 146, 8 is 0x0892, 145 bytes further on. The
    // name is 16 spaces.
    Bytes header = {3, 1, 8, 146, 8};
    for (int i = 0; i < 16; ++i) header.push_back(' ');
    for (unsigned char b : turbotape::encode::loader_header_chunk) header.push_back(b);
    Bytes data(turbotape::encode::loader_data_chunk.begin(), turbotape::encode::loader_data_chunk.end());
    // Header and data are each recorded twice; the first copy counts down from 137, which is 9 +
    // 128, and the repeat from 9.
    const unsigned starts[] = {137, 9, 137, 9};
    const unsigned checksums[] = {188, 188, 198, 198};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(blocks[k].countdown_start, starts[k]);
        EXPECT_EQ(blocks[k].bytes, k < 2 ? header : data);
        EXPECT_EQ(blocks[k].checksum, checksums[k]);
        EXPECT_TRUE(blocks[k].checksum_ok && blocks[k].parity_ok);
    }
    // Decoding starts at turbo, and a start that is off by one pulse would shift every bit after
    // it.
    ASSERT_EQ(turbo, loader_length);
    Bytes body(program.begin() + 2, program.end());
    // 0x0801 + 300 = 0x092D.
    EXPECT_EQ(signal_test::decode_turbo_bytes(s, turbo, inverted), signal_test::expected_file({1, 8, 0x2D, 9}, spaces, body));
}

INSTANTIATE_TEST_SUITE_P(Polarity, StandAlone, testing::Bool(),
                         [](const auto& info) { return info.param ? "inverted" : "normal"; });

TEST(StandAloneRun, EveryProgramGetsItsLoaderAfterTheSilence)
{
    test_support::TempDir dir;
    test_support::write_file(dir / "a.prg", prg(0x0801, 100));
    test_support::write_file(dir / "b.prg", prg(0xC000, 2000));
    Samples plain = record(dir, {"-o", "out.wav", "a.prg", "b.prg"});
    Samples first = record(dir, {"-o", "out", "a.prg"});
    Samples both = record(dir, {"-s", "-o", "out", "a.prg", "b.prg"});
    ASSERT_EQ(both.size(), plain.size() + 2 * loader_length);

    // Loader, first program, one second of silence, the second loader, the second program.
    std::size_t silence = loader_length + first.size();
    // Strictly less, because the sample just after the silence is read too. That sample must
    // differ from 128, the middle level, which proves the silence is no longer than a second.
    ASSERT_LT(silence + 44100, both.size());
    EXPECT_EQ(Samples(both.begin() + silence, both.begin() + silence + 44100), Samples(44100, 128));
    EXPECT_NE(both[silence + 44100], 128);
    std::size_t turbo = 0;
    auto blocks = test_support::read_rom_blocks(both, silence + 44100, &turbo);
    EXPECT_EQ(blocks.size(), 4u);
    EXPECT_EQ(turbo, silence + 44100 + loader_length);
}

TEST(OutputFailure, FileSizeLimitEndsWithStatus5AndNoFile)
{
    test_support::TempDir dir;
    test_support::write_file(dir / "prog.prg", prg(0x0801, 3000));
    test_support::RunOptions options;
    options.dir = dir.path();
    // 3000 program bytes make 5103 bytes on tape, or 40824 pulses; even at five samples each they
    // would pass this limit, so writing fails midway.
    options.file_size_limit = 200000;
    auto r = run_program(TAPECAST_PATH, {"-o", "out", "prog.prg"}, options);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "prog.prg: program file\nConverting prog.prg\nCould not write file out.wav\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

}  // namespace
