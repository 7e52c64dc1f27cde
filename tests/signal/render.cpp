/*
 * Gives tests both sides of a comparison: samples taken from a WAV file or an in-memory sink, the
 * bytes or pulse letters read back from them, and the bytes a Turbo Tape file should hold.
 * Decoding rests on pulse lengths alone, counted in samples. The helpers keep no state between
 * calls.
 */
#include "render.hpp"

#include <gtest/gtest.h>

#include "turbotape/format/little_endian.hpp"
#include "rom_reader.hpp"

namespace signal_test {

Samples wav_samples(const std::string& file)
{
    if (file.size() < 44) return {};
    return Samples(file.begin() + 44, file.end());
}

Samples render(const std::function<void(turbotape::encode::SampleSink&)>& write)
{
    turbotape::encode::WavMemorySink sink;
    write(sink);
    auto finished = sink.finish();
    EXPECT_TRUE(finished.ok());
    if (!finished.ok()) return {};
    const std::vector<unsigned char>& file = *finished;
    EXPECT_GE(file.size(), 44u);
    if (file.size() < 44) return {};
    EXPECT_EQ(turbotape::format::read_le32(file.data() + 4), file.size() - 8);
    EXPECT_EQ(turbotape::format::read_le32(file.data() + 40), file.size() - 44);
    return Samples(file.begin() + 44, file.end());
}

std::vector<unsigned char> decode_turbo_bytes(const Samples& samples, std::size_t first, bool inverted)
{
    std::vector<test_support::Pulse> pulses = test_support::measure_pulses(samples, first, inverted, 20);
    std::vector<unsigned char> bytes;
    // Eight pulses make a byte, highest bit first, and one longer than 12 samples is a 1: seven
    // short pulses with a long one before the last give 2, the lead-in byte. Fewer than eight left
    // over are dropped.
    for (std::size_t k = 0; k + 8 <= pulses.size(); k += 8) {
        unsigned value = 0;
        for (std::size_t b = 0; b < 8; ++b) value = (value << 1) | (pulses[k + b].length > 12 ? 1 : 0);
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

std::string rom_pulse_letters(const Samples& samples, bool inverted)
{
    std::string letters;
    for (const auto& p : test_support::measure_pulses(samples, 0, inverted, 40))
        letters += p.length < 20 ? 'S' : p.length < 27 ? 'M' : 'L';
    return letters;
}

std::vector<unsigned char> repeated(unsigned char b, std::size_t n) { return std::vector<unsigned char>(n, b); }

// The name must have at least 16 readable characters, since no terminator is looked for. The
// result is 2103 bytes longer than data.
std::vector<unsigned char> expected_file(const std::vector<unsigned char>& address_bytes, const char* name,
                                         const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> bytes;
    auto add = [&](const std::vector<unsigned char>& part) { bytes.insert(bytes.end(), part.begin(), part.end()); };
    const std::vector<unsigned char> countdown = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    add(repeated(2, 630));
    add(countdown);
    bytes.push_back(1);
    add(address_bytes);
    bytes.push_back(0);
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<unsigned char>(name[i]));
    add(repeated(32, 171));
    add(repeated(2, 630));
    add(countdown);
    bytes.push_back(0);
    add(data);
    // The checksum covers the data alone, not the countdown or the 0 before it; for empty data it
    // is 0.
    unsigned char x = 0;
    for (unsigned char b : data) x ^= b;
    bytes.push_back(x);
    add(repeated(0, 630));
    return bytes;
}

std::string pattern_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    // Adding i / 256 makes each page differ from the one before, so a swapped or repeated page
    // shows: byte 0 is 0, byte 256 is 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + i / 256) & 0xFF);
    return bytes;
}

}  // namespace signal_test
