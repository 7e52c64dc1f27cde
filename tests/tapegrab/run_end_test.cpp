// Runs that end early or cannot write: output limits and Ctrl-C.
#include <bit>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using namespace e2e;
using test_support::Bytes;
using test_support::TurboFile;
using test_support::make_file;
using test_support::read_file;
using test_support::write_file;

Bytes counting_bytes(std::size_t n, unsigned step)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * step + 1);
    return b;
}

TEST(RunEnd, FailedWriteIsReportedAndNotCountedAsConverted)
{
    test_support::TempDir dir;
    TurboFile big = make_file("BIG", 2049, counting_bytes(3000, 7));
    TurboFile small = make_file("SMALL", 4096, counting_bytes(100, 3));
    write_file(dir / "rec.wav", test_support::wav_recording({big, small}));
    // Files may grow to 1000 bytes: BIG does not fit, SMALL does.
    auto r = grab(dir, {"rec.wav"}, "BIG\nSMALL\n", 1000);
    EXPECT_EQ(r.status, 8);
    std::string out = without_averages(r.out);
    int ones = 0;
    for (unsigned char b : big.data) ones += std::popcount(b);
    // The tape is read to the end of the file, but no verdict claims it was converted.
    EXPECT_NE(out.find("Writing file BIG.prg...\nCould not write file BIG.prg\nBit 0: count = " +
                       std::to_string(3000 * 8 - ones) + ", avg len = *\nBit 1: count = " + std::to_string(ones) +
                       ", avg len = *\n\n" + search("rec.wav")),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Could not write file"), out.rfind("Could not write file"));  // once
    EXPECT_NE(out.find("Writing file SMALL.prg...\n"), std::string::npos);
    EXPECT_NE(out.find(summary("rec.wav", 1, 0, 1)), std::string::npos);
    EXPECT_EQ(out.find("is broken"), std::string::npos);
    EXPECT_EQ(read_file(dir / "BIG.prg"), test_support::prg_of(big).substr(0, 1000));
    EXPECT_EQ(read_file(dir / "SMALL.prg"), test_support::prg_of(small));
}

TEST(RunEnd, InterruptEndsTheRunWithItsSummary)
{
    // Long programs behind short pilots: nearly all of the recording is data.
    test_support::TempDir dir;
    std::vector<TurboFile> files;
    for (int i = 0; i < 8; ++i) {
        TurboFile f = make_file("LONG", 1, counting_bytes(65534, 37 + i));
        f.pilot_length = 20;
        f.trailer_length = 4;  // the checksum byte needs a pulse behind it
        files.push_back(f);
    }
    write_file(dir / "long.wav", test_support::wav_recording(files));
    test_support::RunOptions options;
    options.dir = dir.path();
    options.input = "F1\nF2\nF3\nF4\nF5\nF6\nF7\nF8\n";
    options.interrupt_after_ms = 40;  // well inside the run: the decoder gets through it in a fraction of a second
    auto r = test_support::run_program(TAPEGRAB_PATH, {"long.wav"}, options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 8) << r.out;
    // The file being written when Ctrl-C came is broken; the run then ends at the next search.
    std::size_t broken = r.out.find("The WAV file ended unexpectedly\n\n" + search("long.wav") + "End of file long.wav\n");
    ASSERT_NE(broken, std::string::npos) << r.out;
    std::size_t converted = 0;
    for (std::size_t p = r.out.find("Successful\n"); p != std::string::npos; p = r.out.find("Successful\n", p + 1))
        ++converted;
    EXPECT_LT(converted, files.size());
    std::string cut_name = "F" + std::to_string(converted + 1) + ".prg";
    EXPECT_NE(r.out.find(summary("long.wav", int(converted), 0, 0) + "The file " + cut_name + " is broken\n"),
              std::string::npos);
    std::string cut = read_file(dir / cut_name);
    std::string whole = test_support::prg_of(files[converted]);
    ASSERT_LT(cut.size(), whole.size());
    // Every byte but the one being read when the run stopped is as recorded.
    EXPECT_EQ(cut.substr(0, cut.size() - 1), whole.substr(0, cut.size() - 1));
}

// Ctrl-C while the name question waits for an answer that never comes: the answer counts as
// empty, the file is skipped and the run ends with its summary.
TEST(RunEnd, InterruptAtTheNameQuestionEndsTheRun)
{
    test_support::TempDir dir;
    write_file(dir / "rec.wav", test_support::wav_recording({make_file("GAME", 2049, counting_bytes(10, 3))}));
    test_support::RunOptions options;
    options.dir = dir.path();
    options.hold_stdin_open = true;
    options.interrupt_after_ms = 300;
    options.timeout_seconds = 20;
    auto r = test_support::run_program(TAPEGRAB_PATH, {"rec.wav"}, options);
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("string if you want to skip this file):Skipping GAME"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(summary("rec.wav", 0, 0, 1)), std::string::npos) << r.out;
}

}  // namespace
