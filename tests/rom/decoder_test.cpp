// The decoder's stop flag, and what decode_rom_recording refuses.
#include <csignal>

#include <gtest/gtest.h>

#include "rom_fixtures.hpp"
#include "decode/rom_recording.hpp"
#include "decode/rom_tape_decoder.hpp"
#include "turbotape/format/wav.hpp"

namespace {

using namespace turbotape;
using decode::RomFile;

// Hands out fixed pulses and raises a stop flag once a given number of them has been taken, as
// a signal handler would between two pulses.
class StoppingPulses final : public decode::RomPulseSource {
public:
    StoppingPulses(std::vector<std::uint32_t> cycles, std::size_t stop_after, volatile std::sig_atomic_t& flag)
        : cycles_(std::move(cycles)), stop_after_(stop_after), flag_(flag)
    {
        // next_pulse compares only after counting a pulse, so a stop_after of 0 would never match
        // there and has to raise the flag before the first pulse.
        if (stop_after_ == 0) flag_ = 1;
    }
    std::optional<std::uint32_t> next_pulse() override
    {
        // At the end next_ stays put, so repeated calls keep giving nullopt and taken() never
        // exceeds the number of pulses.
        if (next_ >= cycles_.size()) return std::nullopt;
        const std::uint32_t pulse = cycles_[next_++];
        // The pulse that raises the flag is still handed out. With stop_after 3 the third call
        // sets the flag and returns cycles_[2]; a decoder that then asks for a fourth pulse shows
        // up in taken().
        if (next_ == stop_after_) flag_ = 1;
        return pulse;
    }
    std::uint64_t position() const override { return next_; }
    std::size_t taken() const { return next_; }

private:
    std::vector<std::uint32_t> cycles_;
    std::size_t stop_after_;
    // A reference to the caller's flag, which must outlive this object; the test gives the same
    // flag to the decoder.
    volatile std::sig_atomic_t& flag_;
    // Index of the next pulse and, equally, the number handed out so far, which is why position()
    // and taken() both return it.
    std::size_t next_ = 0;
};

TEST(RomTapeDecoder, StopFlagEndsTheRecordingThere)
{
    const test_support::RomTapeFile file{3, 0x0801, test_support::name_bytes("STOP"), rom_test::test_data(400)};
    const test_support::RomPulseStream stream = test_support::rom_pulses(test_support::rom_blocks(file));
    const auto cycles = test_support::rom_cycles(stream.pulses);
    struct Case {
        const char* what;
        std::size_t stop_after;  // pulses
        std::size_t files;
        const char* verdict;
    };
    // A stop inside the data block comes after the header has been read, so one file is still
    // expected, cut off. The last case sets its limit one past the pulse count, which next_ cannot
    // reach, so the flag stays 0.
    const Case cases[] = {
        {"stopped before the start", 0, 0, ""},
        {"stopped inside the data block's first copy", test_support::rom_byte_pulse(stream, 1, 0, 100), 1, "cut off"},
        {"not stopped", cycles.size() + 1, 1, "complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own flag, declared before the pulses that refer to it.
        volatile std::sig_atomic_t flag = 0;
        StoppingPulses pulses(cycles, c.stop_after, flag);
        decode::RomTapeDecoder decoder(pulses, flag);
        std::vector<RomFile> files;
        while (auto f = decoder.next_file()) files.push_back(std::move(*f));
        EXPECT_EQ(files.size(), c.files);
        // The first case yields no file, and EXPECT_EQ does not stop the test on a wrong count, so
        // files[0] needs this guard.
        if (!files.empty()) {
            EXPECT_EQ(rom_test::verdict_name(files[0].verdict), c.verdict);
        }
        // The minimum covers the unstopped case, where the limit is one more than the pulses there
        // are and all of them must be taken.
        EXPECT_EQ(pulses.taken(), std::min(c.stop_after, cycles.size()));  // none after the flag
        EXPECT_TRUE(decoder.ended());
    }
}

// The same size and seed passed to rom_test::test_data give the bytes to expect back.
std::vector<std::uint32_t> rom_file_cycles(const char* name, std::size_t size, unsigned seed)
{
    const test_support::RomTapeFile file{3, 0x0801, test_support::name_bytes(name), rom_test::test_data(size, seed)};
    return test_support::rom_cycles(test_support::rom_pulses(test_support::rom_blocks(file)).pulses);
}

// Joins two recordings end to end. The left side is taken by value, so a chain of + keeps
// appending to its own copy and leaves named operands unchanged.
std::vector<std::uint32_t> operator+(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RomTapeDecoder, ProgramWhoseDataBlockIsLost)
{
    // Both copies of the first program's data block gone to noise: its header comes without
    // bytes, and the next program's header is not taken for its data.
    const test_support::RomTapeFile lost{3, 0x0801, test_support::name_bytes("LOST"), rom_test::test_data(300)};
    const test_support::RomPulseStream stream = test_support::rom_pulses(test_support::rom_blocks(lost));
    std::vector<std::uint32_t> cycles = test_support::rom_cycles(stream.pulses);
    // Copies count as block * 2 + copy, so 2 and 3 are the data block and its repeat, while the
    // header's copies 0 and 1 stay intact. The pulses are overwritten in place with the repeating
    // lengths 150, 230, 310, 390 and 470, so the number of pulses does not change.
    for (std::size_t i = stream.copy_start[2]; i < stream.copy_end[3]; ++i) cycles[i] = 150 + (i % 5) * 80;
    const auto files = rom_test::decode(cycles + rom_file_cycles("NEXT", 192, 2), rom_test::Input::tap_v1);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].header.name.text_without_trailing_spaces(), "LOST");
    EXPECT_EQ(rom_test::verdict_name(files[0].verdict), "checksum error");
    EXPECT_TRUE(files[0].bytes.empty());
    EXPECT_EQ(files[1].header.name.text_without_trailing_spaces(), "NEXT");
    EXPECT_EQ(rom_test::verdict_name(files[1].verdict), "complete");
    EXPECT_EQ(files[1].bytes, rom_test::test_data(192, 2));
}

TEST(RomTapeDecoder, TurboTapeFilesBetween)
{
    // A home-made tape: ROM-format SAVEs with a Turbo Tape file between them, its pilot and its
    // bytes of ones (runs of one pulse length) in the way of the leader search.
    test_support::TurboFile turbo = test_support::make_file("TURBO", 0x0801, rom_test::Bytes(600, 0xFF));
    const auto turbo_cycles = test_support::bits_to_cycles(test_support::bytes_to_bits(test_support::file_bytes(turbo)));
    // Half a second as one single pulse of 492624 cycles.
    const std::vector<std::uint32_t> gap = {985248 / 2};
    const auto cycles = rom_file_cycles("BEFORE", 50, 1) + gap + turbo_cycles + gap + rom_file_cycles("AFTER", 70, 2);
    const auto files = rom_test::decode(cycles, rom_test::Input::tap_v1);
    // The Turbo Tape file must add no entry of its own, and the ROM-format file behind it must
    // still be found.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].bytes, rom_test::test_data(50, 1));
    EXPECT_EQ(files[1].bytes, rom_test::test_data(70, 2));
    for (const RomFile& f : files) EXPECT_EQ(rom_test::verdict_name(f.verdict), "complete");
}

TEST(RomRecording, RefusesWhatItCannotRead)
{
    // Byte 12 holds the version, here 2; the signature before it and the length of 1 for the
    // single pulse byte are in order, so the version is the reason to refuse.
    std::vector<std::uint8_t> tap_v2 = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 2, 0, 0, 0, 1, 0, 0, 0, 0x30};
    auto wav_16_bit = format::wav::make_header(format::wav::header_size + 2);
    // Byte 34 is the low byte of the bits per sample in a WAV header.
    wav_16_bit[34] = 16;
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'p', 'e'};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        ErrorKind kind;
    };
    // A known container with an unusable variant is told apart from data that is no known
    // container at all.
    const Case cases[] = {
        {"a TAP file of version 2", tap_v2, ErrorKind::unsupported_format},
        {"a 16-bit WAV file", {wav_16_bit.begin(), wav_16_bit.end()}, ErrorKind::unsupported_format},
        {"neither WAV nor TAP", text, ErrorKind::not_recognised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto files = decode::decode_rom_recording(c.file);
        // error() is read only once the result is known to be a failure; an unexpected success
        // ends the whole test here.
        ASSERT_FALSE(files.ok());
        EXPECT_EQ(files.error().kind, c.kind);
    }
}

}  // namespace
