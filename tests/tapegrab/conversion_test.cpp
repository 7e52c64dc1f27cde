// Whole runs of tapegrab on generated recordings: transcripts, .prg files, verdicts and statuses.
#include <algorithm>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e_support.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using namespace e2e;
using test_support::Bits;
using test_support::Bytes;
using test_support::TurboFile;
using test_support::make_file;
using test_support::read_file;
using test_support::write_file;

// Values wrap at 256 through the cast: with step 3, byte 100 is 300 - 256 = 44. An odd step runs
// through all 256 values before it repeats, so a lost or shifted byte shows up in a comparison.
Bytes counting_bytes(std::size_t n, unsigned step = 1)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * step);
    return b;
}

class Conversion : public ::testing::Test {
protected:
    test_support::TempDir dir;
};

TEST_F(Conversion, OneFileTranscriptFromTap)
{
    // TAP pulses of 200 and 336 cycles count as 8 and 15 samples: the averages are exact.
    TurboFile f = make_file("GAME", 2049, {0x01, 0x02, 0x03, 0xFF, 0x10});
    write_file(dir / "rec.tap", test_support::tap_recording({f}));
    auto r = grab(dir, {"rec.tap"}, "GAME\n");
    // The terms are the one bits of the five data bytes: 0x01, 0x02 and 0x10 have one each, 0x03
    // has two and 0xFF has eight, 13 in all. That leaves 40 - 13 = 27 zeros. The statistics count
    // the program's bits alone, not those of the pilot, the header or the checksum.
    int ones = 1 + 1 + 2 + 8 + 1;
    // Microseconds follow from 44100 samples per second: 8 / 44100 s is 181.4 us and 15 / 44100 s
    // is 340.1 us. After the file the program searches again, which is why the search line appears
    // twice.
    std::string expected = search("rec.tap") + found("GAME", 2049, 2054) + prompt + "Writing file GAME.prg...\n" +
                           "Bit 0: count = " + std::to_string(40 - ones) + ", avg len = 8.00 (181.4 us)\n" +
                           "Bit 1: count = " + std::to_string(ones) + ", avg len = 15.00 (340.1 us)\n" +
                           "Successful\n\n" + search("rec.tap") + summary("rec.tap", 1, 0, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "GAME.prg"), test_support::prg_of(f));
}

TEST_F(Conversion, OneFileTranscriptFromWav)
{
    // The length is chosen so that the file ends at exactly 4096: 2049 + 2047 bytes. With 2047
    // varied bytes both pulse lengths occur many times.
    TurboFile f = make_file("GAME", 2049, counting_bytes(4096 - 2049, 3));
    write_file(dir / "rec.wav", test_support::wav_recording({f}));
    auto r = grab(dir, {"rec.wav"}, "GAME\n");
    int ones = 0;
    for (unsigned char b : f.data) ones += std::popcount(b);
    int zeros = int(f.data.size()) * 8 - ones;
    std::string expected = search("rec.wav") + found("GAME", 2049, 4096) + prompt + "Writing file GAME.prg...\n" +
                           "Bit 0: count = " + std::to_string(zeros) + ", avg len = *\n" +
                           "Bit 1: count = " + std::to_string(ones) + ", avg len = *\n" + "Successful\n\n" +
                           search("rec.wav") + summary("rec.wav", 1, 0, 0);
    // Averages measured on WAV samples are not exact numbers to write down, so they are replaced
    // by a star for the comparison of the whole text and checked as ranges further down.
    EXPECT_EQ(without_averages(r.out), expected);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "GAME.prg"), test_support::prg_of(f));
    // Zeros measure 9 or 10 samples, ones 14 or 15.
    EXPECT_GE(average_length(r.out, 0), 9.0);
    EXPECT_LE(average_length(r.out, 0), 10.0);
    EXPECT_GE(average_length(r.out, 1), 14.0);
    EXPECT_LE(average_length(r.out, 1), 15.0);
}

TEST_F(Conversion, SeveralFilesRoundTrip)
{
    // The three files differ in length, address and name, down to a single zero byte in the last
    // one, so a mix-up between them cannot go unnoticed.
    TurboFile first = make_file("FIRST", 2049, counting_bytes(1000, 7));
    TurboFile second = make_file("second file", 0xC000, counting_bytes(256));
    second.header_type = 2;  // read like a header of type 1
    TurboFile third = make_file("THIRD", 0x1000, {0x00});
    const std::vector<TurboFile> files = {first, second, third};
    struct Recording {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
    };
    // The same three files go through each form of recording. The waveform's direction must not
    // matter, with or without -i, and -i must do no harm to a TAP file, which has no waveform to
    // invert.
    const Recording recordings[] = {
        {"WAV", test_support::wav_recording(files), {}},
        {"WAV read with -i", test_support::wav_recording(files), {"-i"}},
        {"inverted WAV read with -i", test_support::wav_recording(files, true), {"-i"}},
        {"inverted WAV read without -i", test_support::wav_recording(files, true), {}},
        {"TAP version 0", test_support::tap_recording(files, 0), {}},
        {"TAP version 1", test_support::tap_recording(files, 1), {"-i"}},
    };
    for (const auto& rec : recordings) {
        SCOPED_TRACE(rec.what);
        // A directory for each recording keeps the answers ONE, TWO and THREE free. With leftovers
        // of the run before, tapegrab would ask about overwriting and take the next name as the
        // reply.
        test_support::TempDir run_dir;
        // The name has no extension, so the kind of recording has to be recognised from its
        // contents.
        write_file(run_dir / "rec", rec.bytes);
        auto args = rec.options;
        args.push_back("rec");
        auto r = grab(run_dir, args, "ONE\nTWO\nTHREE\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(found("second file", 0xC000, 0xC100)), std::string::npos);
        // "Infile pos" opens the report of a pulse with an unexpected length. A well-formed
        // recording must not cause one, even where the decoded bytes come out right.
        EXPECT_EQ(r.out.find("Infile pos"), std::string::npos);
        EXPECT_NE(r.out.find(summary("rec", 3, 0, 0)), std::string::npos) << r.out;
        EXPECT_EQ(read_file(run_dir / "ONE.prg"), test_support::prg_of(first));
        EXPECT_EQ(read_file(run_dir / "TWO.prg"), test_support::prg_of(second));
        EXPECT_EQ(read_file(run_dir / "THREE.prg"), test_support::prg_of(third));
    }
}

TEST_F(Conversion, NothingOnTheRecording)
{
    write_file(dir / "quiet.wav", test_support::wav_file(test_support::silence(2)));
    auto r = grab(dir, {"quiet.wav"});
    EXPECT_EQ(r.out, search("quiet.wav") + summary("quiet.wav", 0, 0, 0));
    EXPECT_EQ(r.status, 0);
}

TEST_F(Conversion, ChecksumErrorKeepsTheFile)
{
    TurboFile bad = make_file("BAD", 2049, counting_bytes(50));
    // The stored checksum is replaced while the data stay as they are, so the program bytes that
    // are written must still equal the ones sent.
    bad.checksum = 0x77;
    TurboFile good = make_file("GOOD", 4096, counting_bytes(20));
    write_file(dir / "rec.wav", test_support::wav_recording({bad, good}));
    auto r = grab(dir, {"rec.wav"}, "BAD\nGOOD\n");
    // A single bad checksum decides the status of the whole run, although the file after it
    // converts well. The summary counts the two apart: one converted, one with an error, none
    // skipped.
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find("Checksum error!\n\n" + search("rec.wav")), std::string::npos);
    EXPECT_NE(r.out.find(summary("rec.wav", 1, 1, 0)), std::string::npos);
    EXPECT_EQ(read_file(dir / "BAD.prg"), test_support::prg_of(bad));
    EXPECT_EQ(read_file(dir / "GOOD.prg"), test_support::prg_of(good));
}

TEST_F(Conversion, RecordingCutInsideTheData)
{
    TurboFile f = make_file("GAME", 2049, counting_bytes(100, 5));
    Bytes tape = test_support::file_bytes(f);
    for (bool tap : {false, true}) {
        SCOPED_TRACE(tap ? "TAP" : "WAV");
        test_support::TempDir run_dir;
        // Cut in the middle of program byte 40.
        std::size_t at = test_support::data_byte_index(f, 40);
        // The range ends before program byte 40, so kept holds whole tape bytes only, from the
        // pilot up to byte 39. The next lines add the part of byte 40 that still made it onto the
        // tape.
        Bytes kept(tape.begin(), tape.begin() + long(at));
        auto bits = test_support::bytes_to_bits(kept);
        // Bits go onto the tape highest first, so the loop runs from 7 down to 5.
        for (int i = 7; i >= 5; --i) bits.push_back((f.data[40] >> i) & 1);  // its first three pulses
        std::string rec = tap ? test_support::tap_file(test_support::bits_to_cycles(bits))
                              : test_support::wav_file(test_support::bits_to_samples(bits));
        write_file(run_dir / "cut", rec);
        auto r = grab(run_dir, {"cut"}, "GAME\n");
        EXPECT_EQ(r.status, 8);
        // A file cut short counts neither as converted nor as a checksum error, hence three zeros
        // in the summary. It is named as broken after the summary instead.
        std::string tail = "The WAV file ended unexpectedly\n\n" + search("cut") + summary("cut", 0, 0, 0) +
                           "The file GAME.prg is broken\n";
        // This has to stop the test on failure: with a shorter output the unsigned subtraction
        // below would wrap round and substr would throw.
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        // Bytes 0 to 39 as sent, and byte 40 completed with the fixed bits of the ended input: 0 for
        // TAP; 1 for WAV, where the last pulse also is lost, as no maximum after it closes it.
        std::string prg = read_file(run_dir / "GAME.prg");
        // Two bytes of start address, 40 whole program bytes and the one that was begun. The
        // comparison of the first 42 bytes leaves out that last one, which gets its own check.
        ASSERT_EQ(prg.size(), 2u + 41u);
        EXPECT_EQ(prg.substr(0, 42), test_support::prg_of(f).substr(0, 42));
        // Byte 40 is 40 * 5 = 200, or 0xC8, and its first three bits are 1, 1, 0. TAP keeps all
        // three and fills with zeros: 0xC0. WAV loses the third pulse and fills six bits with
        // ones: 0xC0 | 0x3F = 0xFF.
        unsigned char last = tap ? (f.data[40] & 0xE0) : ((f.data[40] & 0xC0) | 0x3F);
        EXPECT_EQ((unsigned char)prg[42], last);
    }
}

// A recording that ends after a header block, before its data: the header is shown, no name is
// asked for, and the end is reported as any recording cut short.
TEST_F(Conversion, RecordingCutBetweenHeaderAndData)
{
    TurboFile f = make_file("GAME", 2049, counting_bytes(100));
    Bytes header = test_support::header_block_bytes(f);
    const auto bits = test_support::bytes_to_bits(header);
    write_file(dir / "cut.wav", test_support::wav_file(test_support::bits_to_samples(bits)));
    write_file(dir / "cut.tap", test_support::tap_file(test_support::bits_to_cycles(bits)));
    // The output must be the same whatever kind of file was asked for. Each list ends with the
    // input's name, which is why the expected text is built from args.back().
    for (const std::vector<std::string>& args : {std::vector<std::string>{"cut.wav"}, {"-p", "cut.tap"}, {"--prg", "cut.wav"}}) {
        SCOPED_TRACE(args.front());
        const std::string& input = args.back();
        // An answer is supplied although none should be read. If the program did ask for a name,
        // the prompt would appear in the output and a file might be created, and both are checked.
        auto r = grab(dir, args, "GAME\n");
        EXPECT_EQ(r.out, search(input) + found("GAME", 2049, 2149) + "The WAV file ended unexpectedly\n\n" +
                             summary(input, 0, 0, 0));
        EXPECT_EQ(r.status, 8);
    }
    // Just the two recordings may be left in the directory: no empty or partial output file was
    // created for a header without data.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

// A recording that tapecast wrote, cut in the middle of its program.
TEST_F(Conversion, RecordingCutInHalf)
{
    // The recording is made by the companion program here, not by the test generator, so this also
    // checks that the two programs agree about the tape format.
    write_file(dir / "game.prg", test_support::prg_of(make_file("GAME", 2049, counting_bytes(3000, 7))));
    test_support::RunOptions options;
    options.dir = dir.path();
    ASSERT_EQ(test_support::run_program(TAPECAST_PATH, {"-o", "whole.wav", "game.prg"}, options).status, 0);
    const std::string whole = read_file(dir / "whole.wav");
    // Half of the file's bytes are kept, header included. The exact byte where the program breaks
    // off is not worked out, so the checks below give limits for its size.
    write_file(dir / "half.wav", whole.substr(0, whole.size() / 2));
    auto r = grab(dir, {"-p", "half.wav"});
    EXPECT_EQ(r.status, 8);
    // The expected text stops right after "The file " because the name that -p chooses is not
    // assumed here. What follows is cut out of the output and then used to open the file.
    const std::string end = "The WAV file ended unexpectedly\n\n" + search("half.wav") + summary("half.wav", 0, 0, 0) + "The file ";
    ASSERT_NE(r.out.find(end), std::string::npos) << r.out;
    const std::string broken = r.out.substr(r.out.find(end) + end.size());
    ASSERT_TRUE(broken.ends_with(".p00 is broken\n")) << broken;
    const std::string kept = read_file(dir / broken.substr(0, broken.find(' ')));
    // A .p00 file has a 26-byte header and then the 2-byte start address. More than 100 program
    // bytes show that data were really kept, and fewer than 3000 that the file is incomplete.
    EXPECT_GT(kept.size(), 26u + 2 + 100);
    EXPECT_LT(kept.size(), 26u + 2 + 3000);
}

TEST_F(Conversion, StrayDataBlockBeforeTheHeaderIsPassedOver)
{
    TurboFile f = make_file("GAME", 2049, counting_bytes(30));
    // A data block without its header comes first, as when a recording starts in the middle of a
    // file. It has an address and contents of its own, so taking it for GAME's data would change
    // the result.
    Bytes tape = test_support::data_block_bytes(make_file("LOST", 0x2000, counting_bytes(40, 9)));
    Bytes rest = test_support::file_bytes(f);
    tape.insert(tape.end(), rest.begin(), rest.end());
    write_file(dir / "rec.wav", test_support::wav_file(test_support::bits_to_samples(test_support::bytes_to_bits(tape))));
    auto r = grab(dir, {"rec.wav"}, "GAME\n");
    EXPECT_EQ(r.status, 0);
    // Position 0 means that the output begins with the search line and GAME directly after it: the
    // stray block leaves no message.
    EXPECT_EQ(r.out.find(search("rec.wav") + found("GAME", 2049, 2079)), 0u) << r.out;
    EXPECT_EQ(read_file(dir / "GAME.prg"), test_support::prg_of(f));
}

TEST_F(Conversion, EmptyAddressRanges)
{
    struct Case {
        const char* what;
        unsigned start, end;
        unsigned char first_data_byte;  // the byte the decoder takes as the checksum
        const char* verdict;
    };
    // An end at or below the start gives a file without bytes, and start and end both 0 do the
    // same. The verdict then depends on the checksum byte alone: 0 matches an empty file, 0x42
    // does not.
    const Case cases[] = {
        {"end equals start", 4096, 4096, 0, "Successful\n"},
        {"end below start", 4096, 4000, 0, "Successful\n"},
        {"end below start, checksum byte not 0", 4096, 4000, 0x42, "Checksum error!\n"},
        {"start and end 0", 0, 0, 0, "Successful\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir run_dir;
        TurboFile f = make_file("EMPTY", c.start, {});
        f.end = c.end;
        // The comparison guards the subtraction. With unsigned numbers 4000 - 4096 would wrap to
        // 4294967200 bytes instead of being negative.
        f.data.assign(c.end > c.start ? c.end - c.start : 0, c.first_data_byte);
        // Without data the checksum is the first byte after the block's start, so the case's byte
        // is placed there.
        if (f.data.empty()) f.checksum = c.first_data_byte;
        write_file(run_dir / "rec.wav", test_support::wav_recording({f}));
        auto r = grab(run_dir, {"rec.wav"}, "E\n");
        EXPECT_NE(r.out.find(found("EMPTY", int(c.start), int(c.end))), std::string::npos);
        EXPECT_NE(r.out.find(std::string("Writing file E.prg...\n") + c.verdict), std::string::npos) << r.out;
        // An empty program still gives a file, which holds only the two bytes of the start
        // address.
        EXPECT_EQ(read_file(run_dir / "E.prg"), test_support::prg_of(f).substr(0, 2));
    }
}

// The header's end field holds 0 for a program ending at 65536: its bytes are read up to there and
// checked, and the address line shows 65536 in full.
TEST_F(Conversion, ProgramEndingAt65536)
{
    TurboFile top = make_file("TOP", 0xFF00, counting_bytes(256, 3));
    TurboFile wrong = top;
    wrong.checksum = 0x42;
    // This start is lower, 0xF000, and 0xF000 + 4096 is again 65536. The longer file leaves room
    // to cut it well inside its data.
    TurboFile cut = make_file("TOP", 0xF000, counting_bytes(4096, 5));
    Bytes cut_tape = test_support::file_bytes(cut);
    // Tape bytes from program byte 1000 on are dropped, so bytes 0 to 999 are whole. The end of
    // the input comes while byte 1000 is being read, which makes 1001 bytes after the address.
    cut_tape.resize(test_support::data_byte_index(cut, 1000));
    struct Case {
        const char* what;
        std::string recording;
        unsigned start;
        std::string tail;  // after the statistics
        int status;
        std::size_t bytes;  // in the .prg, the start address included
    };
    const Case cases[] = {
        {"whole", test_support::tap_recording({top}), 0xFF00, "Successful\n", 0, 258},
        {"checksum error", test_support::wav_recording({wrong}), 0xFF00, "Checksum error!\n", 8, 258},
        {"cut off", test_support::tap_file(test_support::bits_to_cycles(test_support::bytes_to_bits(cut_tape))), 0xF000,
         "The WAV file ended unexpectedly\n", 8, 2 + 1001},  // the byte the end came in is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir run_dir;
        write_file(run_dir / "rec", c.recording);
        auto r = grab(run_dir, {"rec"}, "T\n");
        EXPECT_EQ(r.status, c.status);
        char start_line[64];
        // For TOP at 0xFF00 this gives "Start address: 65280 (hex ff00)". The line is built here
        // so that the end line can be written out literally, with its five hexadecimal digits.
        std::snprintf(start_line, sizeof start_line, "Start address: %u (hex %04x)\n", c.start, c.start);
        EXPECT_NE(r.out.find(std::string("Found TOP             \n") + start_line + "End address: 65536 (hex 10000)\n"),
                  std::string::npos)
            << r.out;
        // The star stands for the average of the second statistics line, so the verdict must
        // follow the statistics with nothing between them.
        EXPECT_NE(without_averages(r.out).find(", avg len = *\n" + c.tail), std::string::npos) << r.out;
        const std::string prg = read_file(run_dir / "T.prg");
        // The conversion to std::string makes this compare the text; two plain character pointers
        // would be compared by address.
        const std::string expected = test_support::prg_of(c.what == std::string("cut off") ? cut : top);
        EXPECT_EQ(prg.size(), c.bytes);
        // The last byte is left out because in the cut recording it was filled in by the ended
        // input, not read from tape. Everything before it must match what was sent.
        EXPECT_EQ(prg.substr(0, prg.size() - 1), expected.substr(0, prg.size() - 1));
    }
}

TEST_F(Conversion, SkippingAnEmptyRangeConsumesNothing)
{
    // The skipped file reads no byte, so its checksum byte is searched through like noise.
    TurboFile empty = make_file("EMPTY", 4096, {});
    empty.end = 4000;
    TurboFile next = make_file("NEXT", 2049, counting_bytes(64));
    write_file(dir / "rec.wav", test_support::wav_recording({empty, next}));
    // The empty first line skips EMPTY and the second answer names NEXT. If the skip took tape
    // bytes with it, the search could miss the start of the next file.
    auto r = grab(dir, {"rec.wav"}, "\nNEXT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(prompt + "Skipping EMPTY           \n" + search("rec.wav")), std::string::npos);
    EXPECT_NE(r.out.find(summary("rec.wav", 1, 0, 1)), std::string::npos);
    EXPECT_EQ(read_file(dir / "NEXT.prg"), test_support::prg_of(next));
}

TEST_F(Conversion, NamingDialogue)
{
    TurboFile a = make_file("ALPHA", 2049, counting_bytes(40, 3));
    TurboFile b = make_file("BETA", 4096, counting_bytes(30, 11));
    const std::string rec = test_support::wav_recording({a, b});
    const std::string question_old = "File OLD.prg exists. Overwrite, Rename, Skip? [S] ";
    // One dialogue about ALPHA. The answers go on to the name B for BETA, so an answer read too
    // often or too seldom for ALPHA also spoils the file that follows.
    struct Case {
        const char* what;
        std::string answers;
        std::string dialogue_a;  // what follows the "End address" line of ALPHA, up to "Writing"/"Skipping"
        std::string file_a;      // the file ALPHA ends up in ("" when skipped)
        int skipped;
    };
    // OLD.prg is the ordinary existing file in these cases; REC.prg, SOFT.prg, LINK.prg and
    // PIPE.prg are special names for the recording, for OLD.prg and for a FIFO. The answer with a
    // zero byte gives its length, 14, because a string built from the bare literal would end at
    // that byte.
    const Case cases[] = {
        {"long name is cut to 8 characters", "ABCDEFGHIJ\nB\n", prompt + "Writing file ABCDEFGH.prg...\n",
         "ABCDEFGH.prg", 0},
        {"exactly 8 characters", "ABCDEFGH\nB\n", prompt + "Writing file ABCDEFGH.prg...\n", "ABCDEFGH.prg", 0},
        // The name ends at the zero byte, and the rest of the long line is not the next answer.
        {"zero byte in a long answer", std::string("ABC\0DEFGHIJ\nB\n", 14), prompt + "Writing file ABC.prg...\n",
         "ABC.prg", 0},
        {"empty answer skips", "\nB\n", prompt + "Skipping ALPHA           \n", "", 1},
        {"existing file, Enter skips", "OLD\n\nB\n", prompt + question_old + "Skipping ALPHA           \n", "", 1},
        {"existing file, s skips", "OLD\nsure\nB\n", prompt + question_old + "Skipping ALPHA           \n", "", 1},
        {"existing file, o overwrites", "OLD\no\nB\n", prompt + question_old + "Writing file OLD.prg...\n",
         "OLD.prg", 0},
        {"existing file, O overwrites", "OLD\nOverwrite it\nB\n", prompt + question_old + "Writing file OLD.prg...\n",
         "OLD.prg", 0},
        {"existing file, r renames", "OLD\nr\nNEW\nB\n",
         prompt + question_old + prompt + "Writing file NEW.prg...\n", "NEW.prg", 0},
        // Only a file that exists is said to exist; one that cannot be created is named with the reason.
        {"name in a missing folder is asked again", "no/X\nNEW\nB\n",
         prompt + "File no/X.prg cannot be created: No such file or directory\n" + prompt + "Writing file NEW.prg...\n",
         "NEW.prg", 0},
        // The recording itself, under any of its names, is never overwritten.
        {"hard link to the recording, o refuses", "REC\no\nNEW\nB\n",
         prompt + "File REC.prg exists. Overwrite, Rename, Skip? [S] REC.prg is also an input file\n" + prompt +
             "Writing file NEW.prg...\n",
         "NEW.prg", 0},
        {"symbolic link to the recording, o refuses", "SOFT\no\n\nB\n",
         prompt + "File SOFT.prg exists. Overwrite, Rename, Skip? [S] SOFT.prg is also an input file\n" + prompt +
             "Skipping ALPHA           \n",
         "", 1},
        // A link is followed: the file it leads to is replaced, and the link stays.
        {"symbolic link to another file, o replaces that file", "LINK\no\nB\n",
         prompt + "File LINK.prg exists. Overwrite, Rename, Skip? [S] Writing file LINK.prg...\n", "OLD.prg", 0},
        // A FIFO without a reader is not waited for.
        {"FIFO of that name, o fails and asks again", "PIPE\no\nNEW\nB\n",
         prompt + "File PIPE.prg exists. Overwrite, Rename, Skip? [S] File PIPE.prg cannot be created\n" + prompt +
             "Writing file NEW.prg...\n",
         "NEW.prg", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir run_dir;
        write_file(run_dir / "rec.wav", rec);
        // At 500 bytes the old file is longer than ALPHA's 42, so bytes left over after an
        // overwrite would make the comparison fail.
        write_file(run_dir / "OLD.prg", std::string(500, 'x'));
        ASSERT_EQ(::mkfifo((run_dir / "PIPE.prg").c_str(), 0600), 0);
        // A hard link has a different name and is no link to follow, so that it is the recording
        // can be told from the file's identity but not from its path.
        std::filesystem::create_hard_link(run_dir / "rec.wav", run_dir / "REC.prg");
        std::filesystem::create_symlink("rec.wav", run_dir / "SOFT.prg");
        std::filesystem::create_symlink("OLD.prg", run_dir / "LINK.prg");
        auto r = grab(run_dir, {"rec.wav"}, c.answers);
        // The output is compared from its very first character, so an additional question or
        // message before the end of the dialogue fails the case.
        std::string head = search("rec.wav") + found("ALPHA", 2049, 2089) + c.dialogue_a;
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_NE(r.out.find(summary("rec.wav", 2 - c.skipped, 0, c.skipped)), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
        if (!c.file_a.empty()) {
            EXPECT_EQ(read_file(run_dir / c.file_a), test_support::prg_of(a));
        }
        // Unless the case replaces OLD.prg, its old contents must survive, also when the question
        // was asked and then answered with skip or rename.
        if (c.file_a != "OLD.prg") {
            EXPECT_EQ(read_file(run_dir / "OLD.prg"), std::string(500, 'x'));
        }
        // BETA still comes off the tape at the right place.
        EXPECT_EQ(read_file(run_dir / "B.prg"), test_support::prg_of(b));
        // REC.prg and SOFT.prg lead to this same file, so an overwrite through either name would
        // show here.
        EXPECT_EQ(read_file(run_dir / "rec.wav"), rec);
        EXPECT_TRUE(std::filesystem::is_symlink(run_dir / "LINK.prg"));
        // Nothing but the files named: no temporary file stays.
        std::size_t names = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(run_dir.path())) ++names;
        // Seven names are there in every case: rec.wav, OLD.prg, PIPE.prg, REC.prg, SOFT.prg,
        // LINK.prg and BETA's B.prg. A new name for ALPHA makes eight; skipping it or replacing
        // OLD.prg adds none.
        EXPECT_EQ(names, 7u + (c.file_a.empty() || c.file_a == "OLD.prg" ? 0 : 1));
    }
}

TEST_F(Conversion, EndOfStandardInputSkipsEveryFile)
{
    write_file(dir / "rec.wav", test_support::wav_recording({make_file("A", 2049, counting_bytes(10)),
                                                            make_file("B", 2049, counting_bytes(10))}));
    // No answers are passed, so the first prompt already meets the end of standard input. It
    // counts as an empty answer for both files, and the status stays 0.
    auto r = grab(dir, {"rec.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(summary("rec.wav", 0, 0, 2)), std::string::npos);
    EXPECT_NE(r.out.find(prompt + "Skipping A               \n"), std::string::npos);
    EXPECT_NE(r.out.find(prompt + "Skipping B               \n"), std::string::npos);
    EXPECT_EQ(r.out.find("Writing"), std::string::npos);
}

TEST_F(Conversion, UnexpectedPulseLengthIsReportedAndStillClassified)
{
    // Data byte 3 is 0xFF; its second pulse is stretched from 15 to 19 samples.
    TurboFile f = make_file("GAME", 2049, {0x00, 0x00, 0x00, 0xFF, 0x00});
    Bytes tape = test_support::file_bytes(f);
    auto bits = test_support::bytes_to_bits(tape);
    // Eight pulses make a byte, so this is the index of the second pulse of data byte 3. The
    // report counts bytes from 0 but bits from 1, so the same pulse appears there as byte 3, bit
    // 2.
    std::size_t pulse = test_support::data_byte_index(f, 3) * 8 + 1;
    // The recording is put together from three pieces: the pulses before the chosen one, the
    // stretched pulse, and the rest from pulse + 1 on. The size of the first piece is the sample
    // where the stretched pulse starts.
    Bytes samples = test_support::bits_to_samples(Bits(bits.begin(), bits.begin() + long(pulse)));
    std::size_t stretched_at = samples.size();
    Bytes one = test_support::bits_to_samples({1});
    // Sample 11 lies in the lower half of the wave. Four more copies of it lengthen the pulse from
    // 15 to 19 samples without adding another rise or fall.
    one.insert(one.begin() + 11, 4, one[11]);  // a longer bottom
    samples.insert(samples.end(), one.begin(), one.end());
    Bytes rest = test_support::bits_to_samples(Bits(bits.begin() + long(pulse) + 1, bits.end()));
    samples.insert(samples.end(), rest.begin(), rest.end());
    write_file(dir / "rec.wav", test_support::wav_file(samples));
    auto r = grab(dir, {"rec.wav"}, "GAME\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "GAME.prg"), test_support::prg_of(f));
    // Finding both parts together shows that the report comes after the output was opened and
    // before the statistics.
    const std::string before = "Writing file GAME.prg...\nInfile pos: ";
    std::size_t at = r.out.find(before);
    ASSERT_NE(at, std::string::npos) << r.out;
    std::size_t line_end = r.out.find('\n', at + before.size());
    std::string line = r.out.substr(at + before.size(), line_end - at - before.size());
    // std::stol stops at the comma after the number, so the rest of the line can be compared
    // separately.
    long pos = std::stol(line);
    const std::string expected_rest = ", data pos: byte 3, bit 2, impulse len ";
    ASSERT_EQ(line.substr(line.find(','), expected_rest.size()), expected_rest) << line;
    int len = std::stoi(line.substr(line.find(',') + expected_rest.size()));
    // The measured length depends on where the decoder places the edges of the wave, so up to two
    // samples less than 19 are accepted.
    EXPECT_GE(len, 17);
    EXPECT_LE(len, 19);
    // The statistics start on the very next line, so the one odd pulse is reported once.
    EXPECT_EQ(r.out.substr(line_end + 1, 6), "Bit 0:");
    // The samples start after the 44-byte WAV header and take one byte each, so file positions are
    // sample numbers plus 44. The position must lie after the start of the stretched pulse and
    // less than 19 + 9 = 28 bytes beyond it.
    EXPECT_GT(pos, long(44 + stretched_at));
    EXPECT_LT(pos, long(44 + stretched_at + 19 + 9));
}

}  // namespace
