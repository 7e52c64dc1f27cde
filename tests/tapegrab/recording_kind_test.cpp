// Recognising WAV and TAP recordings from their first bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "run_program.hpp"
#include "turbo_tape_generator.hpp"
#include "turbotape/decode/recording_kind.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

using namespace turbotape::decode;

// Overwrites bytes in place, so the file's length and the other fields' offsets stay as they were.
std::string wav_with(std::size_t offset, const std::string& replacement)
{
    std::string s = test_support::wav_file(test_support::Bytes(100, 128));
    return s.replace(offset, replacement.size(), replacement);
}

// The span views the string's own bytes without copying them, and its length comes from size(), so
// zero bytes inside the header count like the rest.
RecordingInfo recognised(const std::string& bytes)
{
    return recognise_recording(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(RecordingKind, FromTheFirstBytes)
{
    // A version of 0 is expected both for a version 0 TAP and for everything that is not a TAP, so
    // it means something only together with the kind. The first pulse is at 44 in an accepted WAV
    // and at 20 in a TAP, and 0 stands for none.
    struct Case {
        const char* what;
        std::string bytes;
        RecordingKind kind;
        std::uint8_t version;
        std::uint64_t first_pulse;
    };
    const std::string tap = "C64-TAPE-RAW\x01" + std::string(7, '\0') + "\x19\x2a";
    // The shortest accepted inputs sit next to ones a byte shorter: 36 bytes reach the end of the
    // two-byte field at offset 34, while 35 do not; 13 bytes hold the TAP signature and version,
    // while 12 lack the version. first_pulse is fixed by the kind, so for these short inputs it
    // lies beyond the last byte.
    const Case cases[] = {
        {"accepted WAV", wav_with(0, "RIFF"), RecordingKind::wav, 0, 44},
        {"WAV with no samples", test_support::wav_file({}), RecordingKind::wav, 0, 44},
        {"WAV cut after the format", wav_with(0, "RIFF").substr(0, 36), RecordingKind::wav, 0, 44},
        {"22050 samples per second", wav_with(24, std::string("\x22\x56\x00\x00", 4)), RecordingKind::wav_other_format, 0, 0},
        {"16 bits per sample", wav_with(34, std::string("\x10\x00", 2)), RecordingKind::wav_other_format, 0, 0},
        {"two channels", wav_with(22, std::string("\x02\x00", 2)), RecordingKind::wav_other_format, 0, 0},
        {"not PCM", wav_with(20, std::string("\x03\x00", 2)), RecordingKind::wav_other_format, 0, 0},
        {"begins correctly but only 35 bytes", wav_with(0, "RIFF").substr(0, 35), RecordingKind::unknown, 0, 0},
        {"RIFF without WAVEfmt", wav_with(8, "AVI LIST"), RecordingKind::unknown, 0, 0},
        {"no RIFF", wav_with(0, "RIFX"), RecordingKind::unknown, 0, 0},
        {"empty file", "", RecordingKind::unknown, 0, 0},
        {"TAP version 1", tap, RecordingKind::tap, 1, 20},
        {"TAP version 0", "C64-TAPE-RAW" + std::string(8, '\0'), RecordingKind::tap, 0, 20},
        {"TAP version 2, signature and version only", "C64-TAPE-RAW\x02", RecordingKind::tap, 2, 20},
        {"TAP signature without version", tap.substr(0, 12), RecordingKind::unknown, 0, 0},
        {"TAP signature damaged", "C64-TAPE-RAX\x01" + std::string(7, '\0'), RecordingKind::unknown, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Truncated and empty inputs go the same way as whole ones: the result is always a
        // RecordingInfo, with the kind unknown where nothing matches.
        RecordingInfo info = recognised(c.bytes);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.tap_version, c.version);
        EXPECT_EQ(info.first_pulse, c.first_pulse);
    }
}

TEST(RecordingKind, FromADescriptor)
{
    test_support::TempDir dir;
    test_support::write_file(dir / "rec.tap", "C64-TAPE-RAW\x01" + std::string(7, '\0'));
    turbotape::io::Descriptor file(::open((dir / "rec.tap").c_str(), O_RDONLY));
    ASSERT_TRUE(file.is_open());
    // From offset 5 a plain read would begin with "APE-RAW" and miss the signature, so a tap
    // result shows that the bytes were taken from the start of the file.
    ASSERT_EQ(::lseek(file.get(), 5, SEEK_SET), 5);  // the descriptor's own offset does not matter
    EXPECT_EQ(recognise_recording(file.get()).kind, RecordingKind::tap);
    // A directory opens read-only but every read of it fails.
    turbotape::io::Descriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder.is_open());
    // A failed read is reported as an unknown recording, the same result as for an empty file, so
    // the caller can't tell the two apart by the kind.
    EXPECT_EQ(recognise_recording(folder.get()).kind, RecordingKind::unknown);
}

}  // namespace
