// The decoder's stop flag, and what decode_rom_recording refuses.
#include <csignal>

#include <gtest/gtest.h>

#include "rom_fixtures.hpp"
#include "src/decode/rom_recording.hpp"
#include "src/decode/rom_tape_decoder.hpp"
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
        if (stop_after_ == 0) flag_ = 1;
    }
    std::optional<std::uint32_t> next_pulse() override
    {
        if (next_ >= cycles_.size()) return std::nullopt;
        const std::uint32_t pulse = cycles_[next_++];
        if (next_ == stop_after_) flag_ = 1;
        return pulse;
    }
    std::size_t taken() const { return next_; }

private:
    std::vector<std::uint32_t> cycles_;
    std::size_t stop_after_;
    volatile std::sig_atomic_t& flag_;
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
    const Case cases[] = {
        {"stopped before the start", 0, 0, ""},
        {"stopped inside the data block's first copy", test_support::rom_byte_pulse(stream, 1, 0, 100), 1, "cut off"},
        {"not stopped", cycles.size() + 1, 1, "complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        volatile std::sig_atomic_t flag = 0;
        StoppingPulses pulses(cycles, c.stop_after, flag);
        decode::RomTapeDecoder decoder(pulses, flag);
        std::vector<RomFile> files;
        while (auto f = decoder.next_file()) files.push_back(std::move(*f));
        EXPECT_EQ(files.size(), c.files);
        if (!files.empty()) {
            EXPECT_EQ(rom_test::verdict_name(files[0].verdict), c.verdict);
        }
        EXPECT_EQ(pulses.taken(), std::min(c.stop_after, cycles.size()));  // none after the flag
        EXPECT_TRUE(decoder.ended());
    }
}

TEST(RomRecording, RefusesWhatItCannotRead)
{
    std::vector<std::uint8_t> tap_v2 = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 2, 0, 0, 0, 1, 0, 0, 0, 0x30};
    auto wav_16_bit = format::wav::make_header(format::wav::header_size + 2);
    wav_16_bit[34] = 16;
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'p', 'e'};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"a TAP file of version 2", tap_v2, ErrorKind::unsupported_format},
        {"a 16-bit WAV file", {wav_16_bit.begin(), wav_16_bit.end()}, ErrorKind::unsupported_format},
        {"neither WAV nor TAP", text, ErrorKind::not_recognised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto files = decode::decode_rom_recording(c.file);
        ASSERT_FALSE(files.ok());
        EXPECT_EQ(files.error().kind, c.kind);
    }
}

}  // namespace
