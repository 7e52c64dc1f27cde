// Runs that end early or cannot write: output limits and Ctrl-C.
#include <bit>
#include <csignal>
#include <filesystem>
#include <utility>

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
    // Named as broken, neither converted nor skipped, and not left half-written.
    EXPECT_TRUE(out.ends_with(summary("rec.wav", 1, 0, 0) + "The file BIG.prg is broken\n")) << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "BIG.prg"));
    EXPECT_EQ(read_file(dir / "SMALL.prg"), test_support::prg_of(small));
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The counts of zeros and of ones that the statistics lines after from show; -1 where one is missing.
std::pair<long, long> bit_counts(const std::string& out, std::size_t from)
{
    long counts[2] = {-1, -1};
    for (int b = 0; b < 2; ++b) {
        const std::string label = "Bit " + std::to_string(b) + ": count = ";
        std::size_t at = out.find(label, from);
        if (at != std::string::npos) counts[b] = std::stol(out.substr(at + label.size()));
    }
    return {counts[0], counts[1]};
}

// Ctrl-C inside a file's data during the naming dialogue: that file is cut off where the signal came,
// no later file is looked for and the run ends with its summary. Every 0 in the data of F2 is drawn
// out so that tapegrab reports it, so it writes all along that data; once its name shows, the test
// stops reading, and tapegrab is held at a write inside the data when the signal comes.
TEST(RunEnd, InterruptEndsTheRunWithItsSummary)
{
    test_support::TempDir dir;
    TurboFile first = make_file("ONE", 2049, counting_bytes(300, 7));
    TurboFile cut = make_file("TWO", 2049, counting_bytes(8192, 37));
    cut.long_data_zeros = true;
    TurboFile never = make_file("THREE", 2049, counting_bytes(300, 11));
    write_file(dir / "rec.wav", test_support::wav_recording({first, cut, never}));
    test_support::RunOptions options;
    options.dir = dir.path();
    options.input = "F1\nF2\nF3\n";
    options.steps = {{.wait_for_output = "Writing file F2.prg...\n", .stall_output = true, .signal = SIGINT}};
    auto r = test_support::run_program(TAPEGRAB_PATH, {"rec.wav"}, options);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.steps_taken, 1u) << r.out;
    EXPECT_EQ(r.status, 8) << r.out;

    int ones = 0;
    for (unsigned char b : first.data) ones += std::popcount(b);
    const std::string head = search("rec.wav") + found("ONE", 2049, 2349) + prompt + "Writing file F1.prg...\n" +
                             "Bit 0: count = " + std::to_string(300 * 8 - ones) + ", avg len = *\nBit 1: count = " +
                             std::to_string(ones) + ", avg len = *\nSuccessful\n\n" + search("rec.wav") +
                             found("TWO", 2049, 2049 + 8192) + prompt + "Writing file F2.prg...\n";
    const std::string out = without_averages(r.out);
    ASSERT_TRUE(out.starts_with(head)) << out.substr(0, 2000);
    // One report per 0 read, then the statistics of the bytes read and the end of the run.
    const std::size_t statistics = out.find("Bit 0: count = ", head.size());
    ASSERT_NE(statistics, std::string::npos);
    const auto [zeros, read_ones] = bit_counts(out, statistics);
    const std::string reports = out.substr(head.size(), statistics - head.size());
    EXPECT_EQ(count_of(reports, "\n"), std::size_t(zeros));
    EXPECT_EQ(count_of(reports, ", impulse len 12\n"), std::size_t(zeros));
    EXPECT_EQ(out.substr(statistics), "Bit 0: count = " + std::to_string(zeros) + ", avg len = *\nBit 1: count = " +
                                          std::to_string(read_ones) + ", avg len = *\n" +
                                          "The WAV file ended unexpectedly\n\n" + search("rec.wav") +
                                          summary("rec.wav", 1, 0, 0) + "The file F2.prg is broken\n");

    EXPECT_EQ(read_file(dir / "F1.prg"), test_support::prg_of(first));
    // The file holds the start address and every byte read, each as recorded.
    const std::string partial = read_file(dir / "F2.prg");
    ASSERT_EQ((zeros + read_ones) % 8, 0);
    const std::size_t bytes_read = std::size_t(zeros + read_ones) / 8;
    ASSERT_GT(bytes_read, 0u);
    ASSERT_LT(bytes_read, cut.data.size());
    EXPECT_EQ(partial, test_support::prg_of(cut).substr(0, 2 + bytes_read));
    EXPECT_FALSE(std::filesystem::exists(dir / "F3.prg"));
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
    // tapegrab flushes the question before it waits for the answer.
    options.steps = {{.wait_for_output = prompt, .signal = SIGINT}};
    options.timeout_seconds = 20;
    auto r = test_support::run_program(TAPEGRAB_PATH, {"rec.wav"}, options);
    ASSERT_FALSE(r.timed_out) << r.out;
    ASSERT_EQ(r.steps_taken, 1u) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, search("rec.wav") + found("GAME", 2049, 2059) + prompt + "Skipping GAME            \n" +
                         search("rec.wav") + summary("rec.wav", 0, 0, 1));
}

}  // namespace
