#include "tapegrab/pulses.hpp"

#include <cstdint>
#include <cstdio>

#include "turbotape/format/wav.hpp"
#include "tapegrab/globals.hpp"
#include "tapegrab/recording_input.hpp"

namespace tapegrab {

namespace {

// WAV pulses are 9 samples for a 0 and 15 for a 1; anything above 12 is a 1.
constexpr int wav_long_above = 12;
// Lengths outside 9..11 and 13..16 samples are reported while a block's data are read.
constexpr bool unexpected_length(int len) { return len <= 8 || len == 12 || len > 16; }

// TAP pulses are counted in C64 cycles; anything above 262 cycles (a byte of 33) is a 1.
constexpr std::uint32_t tap_long_above = 262;
constexpr std::uint32_t tap_cycles_per_unit = 8;
constexpr std::uint32_t tap_version0_long = 255 * 8;  // a zero byte in version 0

// Pulse statistics, indexed by the bit value; 64-bit so that no TAP length overflows them.
std::int64_t impulse_count[2];
std::int64_t impulse_len[2];

// The last two samples of the previous call, carried from pulse to pulse.
int byte = 255;
int new_byte = 255;

}  // namespace

int bit()
{
    int len = 0;
    int reached_min = 0;
    int min_pos = 0;
    int up = 0;  // the step before the first sample of a call counts as falling
    const int fd = ingresso;
    const bool inverted = inverted_waveform != 0;
    // Working copies of the two remembered samples, stored back when the call ends.
    int current = byte;
    int newest = new_byte;
    for (;;) {
        int old_byte = current;
        current = newest;
        int old_up = up;
        ++len;
        int sample = buffered_read_byte(fd);
        if (sample == -1) {
            byte = current;
            end_of_file = 1;
            return 1;
        }
        newest = inverted ? -1 - sample : sample;
        // Along a flat stretch the direction flips with every sample, so silence reads as turns.
        up = old_byte != current ? old_byte < current : !old_up;
        if (up == old_up) continue;
        // old_byte was a turning point; look one step ahead to see whether the turn holds.
        int new_up = current < newest ? 1 : current > newest ? 0 : up;
        if (up) {
            if (len > 2 && new_up && !reached_min) {
                min_pos = len;
                reached_min = 1;
            }
        } else if (reached_min && !new_up && len - min_pos > 3) {
            break;  // a maximum well after the minimum closes the cycle
        }
    }
    byte = current;
    new_byte = newest;
    int value = len > wav_long_above ? 1 : 0;
    if (writing) {
        ++impulse_count[value];
        impulse_len[value] += len;
        if (unexpected_length(len)) {
            std::int64_t c = impulse_count[0] + impulse_count[1];
            std::printf("Infile pos: %d, ", buffered_position(ingresso));
            std::printf("data pos: byte %lld, bit %lld, impulse len %d\n", static_cast<long long>(c / 8),
                        static_cast<long long>(c % 8), len);
        }
    }
    return value;
}

int tap_bit()
{
    int first = buffered_read_byte(ingresso);
    if (first == -1) {
        end_of_file = 1;
        return 0;
    }
    std::uint32_t duration = static_cast<std::uint32_t>(first) * tap_cycles_per_unit;
    if (duration == 0) {
        if (tap_version == 0) {
            duration = tap_version0_long;
        } else {
            // A long pulse: three bytes of its length in cycles, least significant first.
            std::uint32_t sum = 1;
            for (int i = 0; i < 3; ++i, sum *= 256) {
                int b = buffered_read_byte(ingresso);
                if (b == -1) {  // cut inside the length: the input is over
                    end_of_file = 1;
                    return 0;
                }
                duration += static_cast<std::uint32_t>(b) * sum;
            }
        }
    }
    int value = duration > tap_long_above ? 1 : 0;
    ++impulse_count[value];
    impulse_len[value] += static_cast<std::int64_t>(duration) * turbotape::format::wav::sample_rate / turbotape::format::wav::c64_clock;
    return value;
}

void init_stats()
{
    for (int i = 0; i < 2; ++i) impulse_count[i] = impulse_len[i] = 0;
}

void print_stats()
{
    for (int i = 0; i < 2; ++i) {
        if (impulse_count[i] == 0) return;
        double count = static_cast<double>(impulse_count[i]);
        double len = static_cast<double>(impulse_len[i]);
        std::printf("Bit %d: count = %lld, avg len = %.2lf (%.1lf us)\n", i, static_cast<long long>(impulse_count[i]),
                    len / count, len * 1000000.0 / turbotape::format::wav::sample_rate / count);
    }
}

}  // namespace tapegrab
