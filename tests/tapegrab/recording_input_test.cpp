// Recognising WAV and TAP recordings, and the 256-byte buffered reader.
#include <gtest/gtest.h>

#include "decoder_fixture.hpp"
#include "turbotape/format/wav.hpp"
#include "tapegrab/recording_input.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using decoder_test::RecordingFixture;
using tapegrab::ingresso;

// Each test opens its bytes with open_recording() and then hands the global descriptor ingresso to
// the functions under test.
class RecordingInput : public RecordingFixture {};

// A valid WAV header with one byte range replaced, and the kind check_if_valid must report.
struct KindCase {
    // Printed through SCOPED_TRACE, so a failure names its row.
    const char* what;
    std::string bytes;
    int expected;
};

// The replacement overwrites as many bytes as it has, so the file keeps its length and the other
// header fields keep their offsets. At offset 24, for example, the bytes 22 56 00 00 are 0x5622 =
// 22050, low byte first. Replacements that contain zero bytes need an explicit length, or the
// string would stop at the first zero.
std::string wav_with(std::size_t offset, const std::string& replacement, std::size_t samples = 100)
{
    std::string s = test_support::wav_file(test_support::Bytes(samples, 128));
    return s.replace(offset, replacement.size(), replacement);
}

TEST_F(RecordingInput, KindOfRecording)
{
    const std::string tap = "C64-TAPE-RAW\x01" + std::string(7, '\0') + "\x19\x2a";
    // The kinds are 1 for an accepted WAV, 2 for a WAV in another format, 3 for a TAP and 0 for
    // anything else. Cutting at 35 bytes splits the two-byte field at offset 34, so the format
    // can't be judged and the result is 0, not 2. A TAP needs its 12 signature bytes and the
    // version byte, 13 in all.
    const KindCase cases[] = {
        {"accepted WAV", wav_with(0, "RIFF"), 1},
        {"WAV with no samples", test_support::wav_file({}), 1},
        {"22050 samples per second", wav_with(24, std::string("\x22\x56\x00\x00", 4)), 2},
        {"16 bits per sample", wav_with(34, std::string("\x10\x00", 2)), 2},
        {"two channels", wav_with(22, std::string("\x02\x00", 2)), 2},
        {"not PCM", wav_with(20, std::string("\x03\x00", 2)), 2},
        {"begins correctly but only 35 bytes", wav_with(0, "RIFF").substr(0, 35), 0},
        {"RIFF without WAVEfmt", wav_with(8, "AVI LIST"), 0},
        {"no RIFF", wav_with(0, "RIFX"), 0},
        {"empty file", "", 0},
        {"TAP version 1", tap, 3},
        {"TAP signature and version only", tap.substr(0, 13), 3},
        {"TAP signature without version", tap.substr(0, 12), 0},
        {"TAP signature damaged", "C64-TAPE-RAX\x01" + std::string(7, '\0'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_recording(c.bytes);
        EXPECT_EQ(tapegrab::check_if_valid(ingresso), c.expected);
    }
}

TEST_F(RecordingInput, TapVersionIsKept)
{
    for (unsigned char version : {0, 1, 2}) {
        open_recording("C64-TAPE-RAW" + std::string(1, char(version)) + std::string(7, '\0'));
        // The return value is 3 whatever the version; the version itself is left in the global
        // tap_version.
        EXPECT_EQ(tapegrab::check_if_TAP(ingresso), 3);
        EXPECT_EQ(tapegrab::tap_version, version);
    }
}

TEST_F(RecordingInput, BufferedReaderDeliversEveryByteThenEnds)
{
    std::string bytes;
    // The pattern includes the byte 0xFF, at i = 73 (73 * 7 = 511 = 0x1FF). It must come back as
    // 255 and not be mistaken for the end value -1.
    for (int i = 0; i < 700; ++i) bytes.push_back(char(i * 7));
    // Reading starts at offset 44, and the 656 bytes from there to the end need more than two
    // fills of a 256-byte buffer. Positions are still counted from the start of the file.
    open_recording(bytes, 44);
    for (std::size_t i = 44; i < bytes.size(); ++i) {
        ASSERT_EQ(tapegrab::buffered_position(ingresso), int(i));
        // The cast matters where char is signed: bytes from 0x80 up would otherwise compare as
        // negative numbers.
        ASSERT_EQ(tapegrab::buffered_read_byte(ingresso), (unsigned char)bytes[i]) << i;
    }
    EXPECT_EQ(tapegrab::buffered_position(ingresso), 700);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tapegrab::buffered_read_byte(ingresso), -1);
}

TEST_F(RecordingInput, BufferedReaderStaysEndedWhenTheFileGrows)
{
    open_recording("ab");
    EXPECT_EQ(tapegrab::buffered_read_byte(ingresso), 'a');
    EXPECT_EQ(tapegrab::buffered_read_byte(ingresso), 'b');
    EXPECT_EQ(tapegrab::buffered_read_byte(ingresso), -1);
    // The byte is appended through a second descriptor after the reader has reported the end. A
    // new read of the file could now deliver 'c', so the last check passes only if the end is
    // remembered.
    int fd = ::open((dir_ / "recording").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "c", 1), 1);
    ::close(fd);
    EXPECT_EQ(tapegrab::buffered_read_byte(ingresso), -1);
}

TEST_F(RecordingInput, ReadErrorCountsAsEnd)
{
    open_recording("abc");
    // A directory opens read-only but every read of it fails.
    ::close(ingresso);
    ingresso = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(ingresso, 0);
    // Buffering is set up again after the descriptor is swapped, so the next read has to go to the
    // directory.
    tapegrab::init_buffering();
    EXPECT_EQ(tapegrab::buffered_read_byte(ingresso), -1);
    EXPECT_EQ(tapegrab::check_if_valid(ingresso), 0);
}

}  // namespace
