#include "turbotape/decode/tap_pulse_reader.hpp"

#include <array>

#include "turbotape/format/tap.hpp"
#include "turbotape/format/wav.hpp"

namespace turbotape::decode {

namespace {

namespace tap = format::tap;

// A pulse of the given cycles as whole samples at 44100 per second, as the statistics count it.
constexpr std::uint64_t cycles_to_samples(std::uint64_t cycles)
{
    return cycles * format::wav::sample_rate / format::wav::c64_clock;
}

// Samples of a pulse stored in one byte, indexed by that byte (in units of 8 cycles).
constexpr std::array<std::uint8_t, 256> short_form_samples = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b)
        table[b] = static_cast<std::uint8_t>(cycles_to_samples(b * tap::cycles_per_unit));
    return table;
}();

// The cycles of a pulse whose first byte, 0 or the end (-1), was taken already.
std::optional<std::uint32_t> rest_of_pulse(int first, io::ByteSource& pulses, std::uint8_t version)
{
    if (first < 0) return std::nullopt;
    if (version == 0) return tap::version0_overlong;
    // Three bytes of the length in cycles follow, least significant first.
    std::uint32_t cycles = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int b = pulses.next();
        if (b < 0) return std::nullopt;  // cut inside the length: the recording is over
        cycles |= std::uint32_t(b) << shift;
    }
    return cycles;
}

}  // namespace

std::optional<std::uint32_t> read_tap_pulse(io::ByteSource& pulses, std::uint8_t version)
{
    const int first = pulses.next();
    if (first > 0) return std::uint32_t(first) * tap::cycles_per_unit;
    return rest_of_pulse(first, pulses, version);
}

TapPulseReader::TapPulseReader(io::ByteSource& pulses, std::uint8_t version) : pulses_(pulses), version_(version) {}

void TapPulseReader::measure(int value, std::uint32_t cycles)
{
    ++statistics_.count[value];
    statistics_.samples[value] += cycles_to_samples(cycles);
}

int TapPulseReader::pulse()
{
    const int first = pulses_.next();
    if (first > 0) {
        const int value = std::uint32_t(first) * tap::cycles_per_unit > tap_long_pulse_above ? 1 : 0;
        if (measuring_) measure(value, std::uint32_t(first) * tap::cycles_per_unit);
        return value;
    }
    return pulse_from(first);
}

int TapPulseReader::pulse_from(int first)
{
    const std::optional<std::uint32_t> cycles = rest_of_pulse(first, pulses_, version_);
    if (!cycles) return end_of_pulses();
    const int value = *cycles > tap_long_pulse_above ? 1 : 0;
    if (measuring_) measure(value, *cycles);
    return value;
}

std::uint8_t TapPulseReader::next_byte()
{
    // Eight short-form pulses at hand, the usual case, are read in one go. Their counts and sums
    // build up in locals and reach the statistics once: updating them pulse by pulse would chain
    // every pulse on the one before through memory.
    const std::span<const std::uint8_t> at_hand = pulses_.buffered();
    if (at_hand.size() >= 8) {
        // Masks instead of branches: the bits of data bytes follow no pattern a branch predictor could learn.
        std::uint32_t value = 0, ones = 0, all_short_form = 1, samples = 0, long_samples = 0;
        for (int i = 0; i < 8; ++i) {
            const std::uint32_t first = at_hand[i];
            const std::uint32_t bit = first * tap::cycles_per_unit > tap_long_pulse_above;
            all_short_form &= first != 0;
            value = (value << 1) | bit;
            ones += bit;
            samples += short_form_samples[first];
            long_samples += short_form_samples[first] & (0u - bit);
        }
        if (all_short_form) {
            pulses_.skip(8);
            if (measuring_) {
                statistics_.count[0] += 8 - ones;
                statistics_.count[1] += ones;
                statistics_.samples[0] += samples - long_samples;
                statistics_.samples[1] += long_samples;
            }
            return static_cast<std::uint8_t>(value);
        }
    }
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 1) | static_cast<unsigned>(pulse());
    return static_cast<std::uint8_t>(value);
}

}  // namespace turbotape::decode
