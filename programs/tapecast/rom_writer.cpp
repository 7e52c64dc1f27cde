/*
 * Turns bytes into ROM-format tape samples by building each layer from the one below: pulses form
 * bits, bits form a byte, and bytes form the countdown that opens a block. Every pulse goes
 * through append_samples in call order, so the order of calls is the order on tape. Nothing here
 * checks for a failed write, because append_samples ignores further samples after one and
 * output_failed reports it.
 */
#include "tapecast/rom_writer.hpp"

#include <array>

#include "tapecast/globals.hpp"
#include "tapecast/wav_output.hpp"

namespace tapecast {

namespace {

// The ROM's three pulse lengths, one full cycle each at 44100 Hz; normal polarity starts above 128.
constexpr std::array<unsigned char, 16> normal_short = {146, 178, 203, 216, 216, 203, 178, 146,
                                                        110, 78,  53,  40,  40,  53,  78,  110};  // about 363 us
// Each inverted table is its normal one started half a cycle later, so polarity never changes a
// pulse's length.
constexpr std::array<unsigned char, 16> inverted_short = {110, 78,  53,  40,  40,  53,  78,  110,
                                                          146, 178, 203, 216, 216, 203, 178, 146};
constexpr std::array<unsigned char, 24> medium = {141, 166, 189, 207, 220, 227, 227, 220, 207, 189, 166, 141,
                                                  115, 90,  67,  49,  36,  29,  29,  36,  49,  67,  90,  115};  // about 544 us
constexpr std::array<unsigned char, 24> inverted_medium = {115, 90,  67,  49,  36,  29,  29,  36,
                                                           49,  67,  90,  115, 141, 166, 189, 207,
                                                           220, 227, 227, 220, 207, 189, 166, 141};
constexpr std::array<unsigned char, 30> normal_long = {139, 162, 183, 202, 217, 228, 236, 238, 236, 228,
                                                       217, 202, 183, 162, 139, 117, 94,  73,  54,  39,
                                                       28,  20,  18,  20,  28,  39,  54,  73,  94,  117};  // about 680 us
constexpr std::array<unsigned char, 30> inverted_long = {117, 94,  73,  54,  39,  28,  20,  18,  20,  28,
                                                         39,  54,  73,  94,  117, 139, 162, 183, 202, 217,
                                                         228, 236, 238, 236, 228, 217, 202, 183, 162, 139};

void short_pulse(int file_desc)
{
    // Both tables have the same array type, so the reference binds to either without a copy.
    const auto& p = inverted_waveform ? inverted_short : normal_short;
    append_samples(file_desc, p.data(), p.size());
}

void medium_pulse(int file_desc)
{
    const auto& p = inverted_waveform ? inverted_medium : medium;
    append_samples(file_desc, p.data(), p.size());
}

void long_pulse(int file_desc)
{
    const auto& p = inverted_waveform ? inverted_long : normal_long;
    append_samples(file_desc, p.data(), p.size());
}

// A bit is a pulse pair: medium then short for 1, short then medium for 0.
void bit(bool one, int file_desc)
{
    if (one) {
        medium_pulse(file_desc);
        short_pulse(file_desc);
    } else {
        short_pulse(file_desc);
        medium_pulse(file_desc);
    }
}

}  // namespace

void sync_impulse(int file_desc)
{
    long_pulse(file_desc);
    medium_pulse(file_desc);
}

void slow_write(int byte, int file_desc)
{
    // The parity bit makes the count of ones among the nine bits odd.
    int parity = 1;
    // Only bits 0 to 7 are sent; higher bits of byte are ignored.
    for (int mask = 1; mask <= 128; mask <<= 1) {
        bool one = (byte & mask) != 0;
        if (one) parity ^= 1;
        bit(one, file_desc);
    }
    // For 3, two ones leave parity at 1, three in all; for 1, parity becomes 0.
    bit(parity != 0, file_desc);
    sync_impulse(file_desc);
}

void lead_in_sequence(int number_of_short_impulses, int start_of_sequence, int file_desc)
{
    for (int i = 0; i < number_of_short_impulses; ++i) short_pulse(file_desc);
    unsigned char start = start_of_sequence & 0xFF;
    // A zero start, also from 256 after masking, leaves bare pulses, as write_loader uses to close
    // its signal.
    if (start == 0) return;
    // slow_write puts its marker after the byte, so the first countdown byte needs this one in
    // front.
    sync_impulse(file_desc);
    // A start of 137 gives 137 down to 129, and 9 gives 9 down to 1; a start below 8 wraps from 0
    // to 255.
    for (int k = 0; k < 9; ++k) slow_write((start - k) & 0xFF, file_desc);
}

}  // namespace tapecast
