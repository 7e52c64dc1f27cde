#include "decode/tap_pulse_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "turbotape/format/tap.hpp"
#include "turbotape/format/wav.hpp"

namespace turbotape::decode {

namespace {

namespace tap = format::tap;

// A pulse of the given cycles as whole samples at 44100 per second, as the statistics count it.
constexpr std::uint64_t cycles_to_samples(std::uint64_t cycles)
{
    return cycles * format::wav::sample_rate / format::tap::pal_clock;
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

// short_form_samples[b] as a multiplication that vector code has: exact for every byte value.
constexpr std::uint32_t one_byte_samples(std::uint32_t pulse_byte) { return (pulse_byte * 23468u) >> 16; }
static_assert([] {
    for (std::uint32_t b = 0; b < 256; ++b)
        if (one_byte_samples(b) != short_form_samples[b]) return false;
    return true;
}());

// Eight bytes as one word, the first one lowest.
std::uint64_t eight_bytes(const std::uint8_t* bytes)
{
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) std::memcpy(&word, bytes, sizeof word);
    else
        for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
    return word;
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
    std::uint8_t value;
    next_bytes({&value, 1});
    return value;
}

std::size_t TapPulseReader::next_bytes(std::span<std::uint8_t> out)
{
    constexpr std::uint64_t ones_in_bytes = 0x0101010101010101u, tops_of_bytes = 0x8080808080808080u;
    constexpr std::uint8_t long_from = tap_long_pulse_above / tap::cycles_per_unit + 1;  // the first long one-byte pulse
    static_assert(long_from * tap::cycles_per_unit > tap_long_pulse_above &&
                  (long_from - 1) * tap::cycles_per_unit <= tap_long_pulse_above && long_from < 0x80);
    std::size_t done = 0;
    while (done < out.size()) {
        // Whole bytes of one-byte pulses at hand, up to the first zero byte (the start of a long
        // form), are read eight pulse bytes at a time.
        const std::span<const std::uint8_t> at_hand = pulses_.buffered();
        std::size_t bytes = std::min(out.size() - done, at_hand.size() / 8);
        if (bytes > 0)
            if (const void* zero = std::memchr(at_hand.data(), 0, bytes * 8))
                bytes = std::size_t(static_cast<const std::uint8_t*>(zero) - at_hand.data()) / 8;
        if (bytes == 0) {
            // A long form, the end of a window or of the pulses: pulse by pulse.
            unsigned value = 0;
            for (int i = 0; i < 8; ++i) value = (value << 1) | static_cast<unsigned>(pulse());
            out[done++] = static_cast<std::uint8_t>(value);
            if (ended_) return done;
            continue;
        }
        const std::uint8_t* pulse_bytes = at_hand.data();
        for (std::size_t k = 0; k < bytes; ++k) {
            const std::uint64_t word = eight_bytes(pulse_bytes + 8 * k);
            // The top bit of each byte is set where the pulse is long (the byte, with its top bit
            // set, minus the threshold keeps its top bit exactly when the rest reaches it).
            const std::uint64_t long_tops = (((word | tops_of_bytes) - long_from * ones_in_bytes) | word) & tops_of_bytes;
            // Gathers the eight top bits, the first pulse's (the lowest byte) as bit 7.
            out[done + k] = static_cast<std::uint8_t>(((long_tops >> 7) * 0x8040201008040201u) >> 56);
        }
        if (measuring_) {
            // A pass of its own, which the compiler turns into vector code; the sums build up in
            // locals and reach the statistics once.
            std::uint32_t ones = 0, samples = 0, long_samples = 0;
            for (std::size_t i = 0; i < 8 * bytes; ++i) {
                const std::uint32_t pulse_byte = pulse_bytes[i];
                const std::uint32_t length = one_byte_samples(pulse_byte);
                const std::uint32_t is_long = pulse_byte >= long_from;
                ones += is_long;
                samples += length;
                long_samples += length & (0u - is_long);
            }
            statistics_.count[0] += 8 * bytes - ones;
            statistics_.count[1] += ones;
            statistics_.samples[0] += samples - long_samples;
            statistics_.samples[1] += long_samples;
        }
        pulses_.skip(8 * bytes);
        done += bytes;
    }
    return done;
}

}  // namespace turbotape::decode
