/*
 * Turns generated pulse recordings into in-memory TAP or WAV files and runs them through the ROM
 * decoder, so tests compare decoded files with what was generated. The pulse-stream overload of
 * decode first converts pulses to cycle lengths at the given speed, then hands them to the
 * cycle-list overload, which tests also call directly with damaged cycles.
 */
#include "rom_fixtures.hpp"

#include <gtest/gtest.h>

#include "decode/rom_recording.hpp"

namespace rom_test {

using turbotape::decode::RomFile;
using turbotape::decode::RomVerdict;

const char* input_name(Input input)
{
    switch (input) {
    case Input::tap_v1: return "TAP v1";
    case Input::tap_v0: return "TAP v0";
    case Input::wav: return "WAV";
    case Input::wav_inverted: return "inverted WAV";
    }
    return "?";
}

Bytes test_data(std::size_t count, unsigned seed)
{
    Bytes data(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        data[i] = static_cast<unsigned char>(state >> 24);
    }
    return data;
}

std::vector<RomFile> decode(const std::vector<std::uint32_t>& cycles, Input input)
{
    // Half a second without a signal in front: an overlong pulse in the TAP file's long form.
    std::string file;
    const bool inverted = input == Input::wav_inverted;
    if (input == Input::tap_v1 || input == Input::tap_v0) {
        std::vector<std::uint32_t> with_gap = {985248 / 2};
        with_gap.insert(with_gap.end(), cycles.begin(), cycles.end());
        file = test_support::tap_file(with_gap, input == Input::tap_v1 ? 1 : 0);
    } else {
        Bytes samples = test_support::silence(0.5);
        const Bytes signal = test_support::rom_samples(cycles, inverted);
        samples.insert(samples.end(), signal.begin(), signal.end());
        file = test_support::wav_file(samples);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    // The flag that inverted the samples also goes to the decoder, so both agree on polarity.
    auto files = turbotape::decode::decode_rom_recording({bytes, file.size()}, inverted);
    // ASSERT_TRUE cannot be used in a function returning a value, so a failure is recorded here
    // and an empty list returned.
    EXPECT_TRUE(files.ok()) << files.error().detail;
    return files.ok() ? std::move(files).value() : std::vector<RomFile>{};
}

std::vector<RomFile> decode(const test_support::RomPulseStream& stream, Input input, Speed speed)
{
    return decode(test_support::rom_cycles(stream.pulses, speed.start, speed.end), input);
}

Bytes data_file_bytes(const Bytes& data)
{
    Bytes bytes = data;
    // Rounds up to whole blocks: 400 bytes give 590 / 191 = 3 blocks, so 573 bytes; 191 stay 191
    // and empty data stays empty.
    bytes.resize((data.size() + 190) / 191 * 191, 0);
    return bytes;
}

std::string verdict_name(RomVerdict verdict)
{
    switch (verdict) {
    case RomVerdict::complete: return "complete";
    case RomVerdict::repaired: return "repaired";
    case RomVerdict::checksum_error: return "checksum error";
    case RomVerdict::cut_off: return "cut off";
    }
    return "?";
}

}  // namespace rom_test
