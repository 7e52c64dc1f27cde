/*
 * Checks the output side of the WAV writer: the file name rule, the header, buffering and the
 * handling of errors. The calls follow a fixed order: open_output leaves room for the header,
 * append_samples collects samples in a buffer, and create_WAV writes out what is left and fills in
 * the header. A failure is kept in state that output_failed reports without needing a descriptor,
 * and its message goes to standard output once. The error tests therefore capture that output and
 * compare the whole text.
 */
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "render.hpp"
#include "run_program.hpp"
#include "tapecast/wav_output.hpp"

namespace {

using signal_test::Samples;

TEST(WavOutputName, SuffixRule)
{
    struct Case {
        const char* argument;
        const char* name;
    };
    // The suffix counts only in all lower or all upper case, so tape.Wav gets another one. A name
    // that is nothing but .wav also gets one, while a.wav, with a single character in front, is
    // kept.
    const Case cases[] = {
        {"tape", "tape.wav"},          {"TAPE.WAV", "TAPE.WAV"},  {"tape.wav", "tape.wav"},
        {"tape.Wav", "tape.Wav.wav"},  {".wav", ".wav.wav"},      {"a.wav", "a.wav"},
        {"", ".wav"},                  {"dir/x.wav", "dir/x.wav"}, {"tape.wav.bak", "tape.wav.bak.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(tapecast::wav_output_name(c.argument), c.name);
    }
}

TEST(WavOutput, HeaderFieldsAndTemplate)
{
    Samples written(1000, 77);
    Samples samples = signal_test::render(
        [&](int uscita) { tapecast::append_samples(uscita, written.data(), written.size()); });
    EXPECT_EQ(samples, written);

    test_support::TempDir dir;
    std::string name = (dir / "h.wav").string();
    int uscita = tapecast::open_output(name);
    ASSERT_GE(uscita, 0);
    tapecast::append_samples(uscita, written.data(), written.size());
    ASSERT_TRUE(tapecast::create_WAV(uscita));
    ::close(uscita);
    // L = 1044: RIFF size 1036 (0x040C), data size 1000 (0x03E8).
    const unsigned char expected[44] = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                        16,  0,   0,   0,   1,    0,    1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0,
                                        1,   0,   8,   0,   'd',  'a',  't', 'a', 0xE8, 0x03, 0, 0};
    std::string file = test_support::read_file(name);
    ASSERT_EQ(file.size(), 1044u);
    EXPECT_EQ(file.substr(0, 44), std::string(reinterpret_cast<const char*>(expected), 44));
}

TEST(WavOutput, BufferedBytesEqualSequentialAppends)
{
    // Chunks smaller than, equal to and larger than the buffer, and a run of single samples.
    const std::size_t sizes[] = {1, 7, 65535, 1, 65536, 200000, 3, 65536 * 2 + 5, 1, 1, 1, 4096};
    // A chunk starts below 65536 and has at most 200000 bytes, so this length covers the furthest
    // read.
    std::string pattern = signal_test::pattern_bytes(65536 + 200000);
    Samples expected;
    Samples samples = signal_test::render([&](int uscita) {
        std::size_t from = 0;
        for (std::size_t n : sizes) {
            // The start wraps at 65536 but moves on with the sizes: after 1, 7 and 65535 bytes
            // from is 65543, and the next chunk starts at 7. A chunk that was lost, doubled or
            // swapped thus changes the result.
            auto p = reinterpret_cast<const unsigned char*>(pattern.data()) + from % 65536;
            tapecast::append_samples(uscita, p, n);
            expected.insert(expected.end(), p, p + n);
            from += n;
        }
    });
    EXPECT_EQ(samples.size(), expected.size());
    EXPECT_TRUE(samples == expected);
}

TEST(WavOutput, ReplacesAnExistingFileWithMode0644)
{
    test_support::TempDir dir;
    std::string name = (dir / "old.wav").string();
    // The mode of a new file depends on the process-wide umask, so it is fixed for the test and
    // put back afterwards for the tests that follow.
    mode_t mask = ::umask(022);
    test_support::write_file(name, std::string(5000, 'x'));
    int uscita = tapecast::open_output(name);
    ASSERT_GE(uscita, 0);
    // Writing begins behind the 44 bytes kept free for the header, which create_WAV fills in at
    // the end.
    EXPECT_EQ(::lseek(uscita, 0, SEEK_CUR), 44);
    unsigned char one = 9;
    tapecast::append_samples(uscita, &one, 1);
    ASSERT_TRUE(tapecast::create_WAV(uscita));
    ::close(uscita);
    std::string file = test_support::read_file(name);
    // 44 header bytes and one sample: nothing of the 5000 old bytes may remain.
    EXPECT_EQ(file.size(), 45u);
    EXPECT_EQ(file[44], 9);

    // A file created afresh gets read and write for the owner, read for everybody else.
    std::string fresh = (dir / "fresh.wav").string();
    uscita = tapecast::open_output(fresh);
    ASSERT_GE(uscita, 0);
    ::close(uscita);
    ::umask(mask);
    struct stat info;
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(WavOutput, CreationFailureNamesTheFile)
{
    test_support::TempDir dir;
    // The folder "missing" is never created, so the file cannot be created either.
    std::string name = (dir / "missing" / "out.wav").string();
    testing::internal::CaptureStdout();
    int uscita = tapecast::open_output(name);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(uscita, -1);
    EXPECT_EQ(out, "Could not create file " + name + "\n");
}

TEST(WavOutput, FailedWriteIsReportedOnceAndDropsTheRest)
{
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    testing::internal::CaptureStdout();
    int uscita = tapecast::open_output("/dev/full");
    ASSERT_GE(uscita, 0);
    // Larger than the 65536-byte buffer, so the first append already has to write to the device,
    // where writes fail for lack of space.
    Samples block(100000, 128);
    tapecast::append_samples(uscita, block.data(), block.size());
    tapecast::append_samples(uscita, block.data(), block.size());
    // Read before create_WAV, to show that appending alone sets the failure.
    bool failed = tapecast::output_failed();
    bool header = tapecast::create_WAV(uscita);
    ::close(uscita);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(header);
    // One line although two appends and the header failed to get through. The descriptor does not
    // tell the name, so the writer has to remember it from open_output.
    EXPECT_EQ(out, "Could not write file /dev/full\n");
}

TEST(WavOutput, FailedHeaderWriteIsReported)
{
    // Samples that fit in the buffer only reach the device when the header is due.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    testing::internal::CaptureStdout();
    int uscita = tapecast::open_output("/dev/full");
    ASSERT_GE(uscita, 0);
    Samples few(100, 128);
    tapecast::append_samples(uscita, few.data(), few.size());
    // Still false, because the 100 samples wait in the buffer and no write has been tried. A
    // failure left by an earlier test in the same process must be gone by now as well.
    bool failed_before = tapecast::output_failed();
    bool header = tapecast::create_WAV(uscita);
    ::close(uscita);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(failed_before);
    EXPECT_FALSE(header);
    EXPECT_TRUE(tapecast::output_failed());
    EXPECT_EQ(out, "Could not write file /dev/full\n");
}

TEST(WavOutput, StopsAtTheFourGibibyteLimit)
{
    test_support::TempDir dir;
    std::string name = (dir / "big.wav").string();
    testing::internal::CaptureStdout();
    int uscita = tapecast::open_output(name);
    ASSERT_GE(uscita, 0);
    // Stand in for 4 GiB of samples already written: the writer goes by the file position.
    ASSERT_EQ(::lseek(uscita, off_t(UINT32_MAX) - 10, SEEK_SET), off_t(UINT32_MAX) - 10);
    // Ten samples end exactly at UINT32_MAX, the largest length allowed, so the limit itself is
    // still accepted.
    Samples ten(10, 128);
    tapecast::append_samples(uscita, ten.data(), ten.size());
    bool failed_at_limit = tapecast::output_failed();
    // One sample more would make the file longer than a 32-bit size can express, and this append
    // has to fail.
    tapecast::append_samples(uscita, ten.data(), 1);
    // The results are kept in variables and compared after the capture has ended, so that failure
    // messages of the test itself do not get into the text being checked.
    bool failed_past_limit = tapecast::output_failed();
    bool header = tapecast::create_WAV(uscita);
    ::close(uscita);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(failed_at_limit);
    EXPECT_TRUE(failed_past_limit);
    EXPECT_FALSE(header);
    EXPECT_EQ(out, name + " would grow beyond the 4 GiB limit of a WAV file\n");
}

TEST(WavOutput, HeaderIsRefusedForAFileBeyondTheLimit)
{
    test_support::TempDir dir;
    std::string name = (dir / "huge.wav").string();
    testing::internal::CaptureStdout();
    int uscita = tapecast::open_output(name);
    ASSERT_GE(uscita, 0);
    // The cast comes before the addition because UINT32_MAX + 1 would be 0 in 32-bit unsigned
    // arithmetic. ftruncate lengthens the file but leaves the position at 44, so create_WAV must
    // look at the length of the file to notice.
    ASSERT_EQ(::ftruncate(uscita, off_t(UINT32_MAX) + 1), 0);
    bool header = tapecast::create_WAV(uscita);
    ::close(uscita);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(header);
    EXPECT_TRUE(tapecast::output_failed());
    EXPECT_EQ(out, name + " would grow beyond the 4 GiB limit of a WAV file\n");
}

TEST(WavOutput, RemoveOutputDeletesTheFile)
{
    test_support::TempDir dir;
    std::string name = (dir / "gone.wav").string();
    int uscita = tapecast::open_output(name);
    ASSERT_GE(uscita, 0);
    // 70000 samples exceed the buffer, so the file already has content when it is removed.
    Samples some(70000, 128);
    tapecast::append_samples(uscita, some.data(), some.size());
    tapecast::remove_output(uscita, name);
    EXPECT_NE(::access(name.c_str(), F_OK), 0);
    // Removing the output on request does not count as a write failure.
    EXPECT_FALSE(tapecast::output_failed());
}

}  // namespace
