/*
 * Builds synthetic C64 ROM tape recordings in stages, each a plain function whose result feeds the
 * next: rom_blocks, rom_pulses, rom_cycles, rom_samples. No state is shared between calls, so a
 * test can alter the data between two stages. Bit flips are applied while pulses are laid down,
 * after check bits and checkbytes have been worked out from the intact data, so the damage shows
 * up as a mismatch.
 */
#include "rom_tape_generator.hpp"

#include <cmath>
#include <numbers>

namespace test_support {

namespace {

// At speed 1 and 44100 Hz the three lengths come to about 17.2, 23.6 and 30.8 samples.
constexpr std::uint32_t short_cycles = 0x30 * 8;
constexpr std::uint32_t medium_cycles = 0x42 * 8;
constexpr std::uint32_t long_cycles = 0x56 * 8;
constexpr double c64_clock = 985248;  // cycles per second
constexpr double sample_rate = 44100;

constexpr std::size_t header_size = 192;
// With the type byte in front, a data block is as long as a header block: 1 + 191 = 192.
constexpr std::size_t data_block_payload = 191;

void append(std::vector<RomPulse>& out, std::size_t count, RomPulse pulse) { out.insert(out.end(), count, pulse); }

// Lays down the marker first, so the last byte of a copy still needs a closing marker from the
// caller.
void append_byte(std::vector<RomPulse>& out, std::uint8_t byte, unsigned flip_mask)
{
    out.push_back(RomPulse::long_pulse);
    out.push_back(RomPulse::medium_pulse);
    unsigned ones = 0;
    for (int bit = 0; bit < 9; ++bit) {
        unsigned value = bit < 8 ? (byte >> bit) & 1u : (ones % 2 == 0 ? 1u : 0u);
        ones += value;
        // The flip comes after the bit was counted, so the check bit still belongs to the intact
        // byte. For 0x03 the check bit is 1; with mask 1 two ones are recorded instead of three,
        // and parity fails. Flipping two bits would leave parity odd.
        value ^= (flip_mask >> bit) & 1u;
        // A flipped bit only swaps its two pulses, so every byte keeps its 20 pulses and the
        // indexes in the stream hold with or without damage.
        out.push_back(value ? RomPulse::medium_pulse : RomPulse::short_pulse);
        out.push_back(value ? RomPulse::short_pulse : RomPulse::medium_pulse);
    }
}

}  // namespace

Bytes rom_header_block(std::uint8_t type, unsigned start, unsigned end, const std::array<unsigned char, 16>& name)
{
    Bytes block(header_size, ' ');
    block[0] = type;
    // Addresses go low byte first: 0x0801 is stored as 01 08.
    block[1] = std::uint8_t(start & 0xFF);
    block[2] = std::uint8_t((start >> 8) & 0xFF);
    block[3] = std::uint8_t(end & 0xFF);
    block[4] = std::uint8_t((end >> 8) & 0xFF);
    for (std::size_t i = 0; i < name.size(); ++i) block[5 + i] = name[i];
    return block;
}

std::vector<Bytes> rom_blocks(const RomTapeFile& file)
{
    // The end is one past the last byte, and the header keeps its low 16 bits: 0x4000 bytes from
    // 0xC000 give 0x10000, stored as 0.
    const unsigned end = file.start + static_cast<unsigned>(file.data.size());
    std::vector<Bytes> blocks = {rom_header_block(file.type, file.start, end, file.name)};
    if (file.type != 4) {
        blocks.push_back(file.data);
        return blocks;
    }
    // 200 data bytes make two blocks, the second with 9 bytes and 182 zeros. Empty data makes
    // none, leaving just the header and the end marker block.
    for (std::size_t at = 0; at < file.data.size(); at += data_block_payload) {
        Bytes block = {2};
        for (std::size_t i = at; i < at + data_block_payload; ++i) block.push_back(i < file.data.size() ? file.data[i] : 0);
        blocks.push_back(block);
    }
    blocks.push_back(rom_header_block(5, file.start, end, file.name));
    return blocks;
}

RomPulseStream rom_pulses(const std::vector<Bytes>& blocks, const RomLayout& layout)
{
    RomPulseStream stream;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (int copy = 0; copy < 2; ++copy) {
            // Flips aimed at the same byte are combined by XOR, so the same mask given twice
            // cancels out.
            auto mask_of = [&](std::size_t byte) {
                unsigned mask = 0;
                for (const RomBitFlip& f : layout.flips)
                    if (f.block == b && f.copy == copy && f.byte == byte) mask ^= f.mask;
                return mask;
            };
            stream.copy_start.push_back(stream.pulses.size());
            append(stream.pulses, copy == 0 ? layout.first_leader : layout.repeat_leader, RomPulse::short_pulse);
            stream.bytes_start.push_back(stream.pulses.size());
            const std::uint8_t countdown = copy == 0 ? 0x89 : 0x09;
            for (int k = 0; k < 9; ++k) append_byte(stream.pulses, std::uint8_t(countdown - k), 0);
            std::uint8_t checkbyte = 0;
            for (std::size_t i = 0; i < blocks[b].size(); ++i) {
                append_byte(stream.pulses, blocks[b][i], mask_of(i));
                // Takes the intact byte, not the flipped one, so that a reader's own XOR disagrees
                // with the checkbyte.
                checkbyte ^= blocks[b][i];
            }
            append_byte(stream.pulses, checkbyte, mask_of(blocks[b].size()));
            stream.pulses.push_back(RomPulse::long_pulse);
            stream.pulses.push_back(layout.end_markers ? RomPulse::short_pulse : RomPulse::medium_pulse);
            stream.copy_end.push_back(stream.pulses.size());
        }
    }
    append(stream.pulses, layout.trailer, RomPulse::short_pulse);
    return stream;
}

std::size_t rom_byte_pulse(const RomPulseStream& stream, std::size_t block, int copy, std::size_t byte)
{
    // Each block has two entries in bytes_start, and nine countdown bytes precede its data: byte 0
    // of block 1's repeat lies 180 pulses after bytes_start[3]. Passing the block's size as byte
    // finds the checkbyte.
    return stream.bytes_start[block * 2 + std::size_t(copy)] + (9 + byte) * rom_pulses_per_byte;
}

std::vector<std::uint32_t> rom_cycles(const std::vector<RomPulse>& pulses, double speed_start, double speed_end)
{
    // Zero stands for "same as the start", which gives a constant speed.
    if (speed_end == 0) speed_end = speed_start;
    std::vector<std::uint32_t> cycles;
    cycles.reserve(pulses.size());
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        // A single pulse has no span to spread the speed over; it takes speed_start, and the
        // division by zero is avoided.
        const double at = pulses.size() > 1 ? double(i) / double(pulses.size() - 1) : 0;
        const double speed = speed_start + (speed_end - speed_start) * at;
        const std::uint32_t nominal = pulses[i] == RomPulse::short_pulse    ? short_cycles
                                      : pulses[i] == RomPulse::medium_pulse ? medium_cycles
                                                                            : long_cycles;
        // Dividing makes a faster tape shorter: a short pulse at speed 1.2 takes 384 / 1.2 = 320
        // cycles.
        cycles.push_back(static_cast<std::uint32_t>(std::lround(nominal / speed)));
    }
    return cycles;
}

Bytes rom_samples(const std::vector<std::uint32_t>& cycles, bool inverted)
{
    Bytes samples;
    double pulse_start = 0;  // in samples
    std::size_t next = 0;    // the next sample to write
    const double direction = inverted ? -1 : 1;
    for (std::uint32_t c : cycles) {
        const double length = c * sample_rate / c64_clock;
        const double pulse_end = pulse_start + length;
        // Next carries over between pulses, so rounding never adds up: short pulses of 17.19
        // samples end at 17.19 and 34.38, and the first gets 18 samples, the second 17.
        for (; double(next) < pulse_end; ++next) {
            // The phase stays from 0 to below 1, as next has already reached pulse_start, and the
            // values stay within 28 to 228, which fits a byte.
            const double phase = (double(next) - pulse_start) / length;
            samples.push_back(static_cast<unsigned char>(
                std::lround(128 + direction * 100 * std::sin(2 * std::numbers::pi * phase))));
        }
        pulse_start = pulse_end;
    }
    return samples;
}

}  // namespace test_support
