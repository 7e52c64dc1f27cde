/*
 * Turns bytes into the ROM's pulse train by appending ready-made one-cycle shapes to the sink. The
 * constructor settles the polarity once by choosing three spans, and the methods then deal only in
 * short, medium and long pulses. Bytes are made of bit pairs and a parity bit, blocks of bytes and
 * an XOR. The caller of write_block puts write_lead_in in front of it and more short pulses behind
 * it; write_closed_block brings its own countdown and closing marker and needs only the leader in
 * front.
 */
#include "encode/rom_tape_writer.hpp"

#include "pulse_shape.hpp"
#include "turbotape/format/rom_tape.hpp"

namespace turbotape::encode {

namespace {

// The ROM's three pulse lengths, one full cycle each at 44100 Hz; normal polarity starts above 128.
constexpr PulseShape<16> normal_short = {146, 178, 203, 216, 216, 203, 178, 146,
                                         110, 78,  53,  40,  40,  53,  78,  110};  // about 363 us
constexpr PulseShape<24> normal_medium = {141, 166, 189, 207, 220, 227, 227, 220, 207, 189, 166, 141,
                                          115, 90,  67,  49,  36,  29,  29,  36,  49,  67,  90,  115};  // about 544 us
constexpr PulseShape<30> normal_long = {139, 162, 183, 202, 217, 228, 236, 238, 236, 228,
                                        217, 202, 183, 162, 139, 117, 94,  73,  54,  39,
                                        28,  20,  18,  20,  28,  39,  54,  73,  94,  117};  // about 680 us
constexpr PulseShape<16> inverted_short = mirrored(normal_short);
constexpr PulseShape<24> inverted_medium = mirrored(normal_medium);
constexpr PulseShape<30> inverted_long = mirrored(normal_long);
static_assert(centred(normal_short) && centred(normal_medium) && centred(normal_long));

constexpr int countdown_length = int(format::rom_tape::countdown_length);

// Gives a view, not a copy; the tables at namespace scope outlive any writer that keeps it.
template <std::size_t N>
std::span<const std::uint8_t> pick(bool inverted, const PulseShape<N>& normal, const PulseShape<N>& opposite)
{
    return inverted ? std::span<const std::uint8_t>(opposite) : std::span<const std::uint8_t>(normal);
}

}  // namespace

RomTapeWriter::RomTapeWriter(SampleSink& sink, bool inverted)
    : sink_(sink),
      short_(pick(inverted, normal_short, inverted_short)),
      medium_(pick(inverted, normal_medium, inverted_medium)),
      long_(pick(inverted, normal_long, inverted_long))
{
}

// A bit is a pulse pair: medium then short for 1, short then medium for 0.
void RomTapeWriter::write_bit(bool one)
{
    sink_.append(one ? medium_ : short_);
    sink_.append(one ? short_ : medium_);
}

void RomTapeWriter::write_byte_marker()
{
    sink_.append(long_);
    sink_.append(medium_);
}

void RomTapeWriter::write_end_of_data_marker()
{
    sink_.append(long_);
    sink_.append(short_);
}

void RomTapeWriter::write_short_pulses(int count)
{
    for (int i = 0; i < count; ++i) sink_.append(short_);
}

void RomTapeWriter::write_bits(std::uint8_t byte)
{
    // The parity bit makes the count of ones among the nine bits odd.
    bool parity = true;
    // The mask is wider than a byte so that it can reach 0x100 and end the loop. Byte 3 has two
    // ones: parity goes from 1 to 0 and back to 1, so the ninth bit makes it three ones. Byte 1
    // leaves parity at 0.
    for (unsigned mask = 1; mask <= 0x80; mask <<= 1) {
        bool one = (byte & mask) != 0;
        parity ^= one;
        write_bit(one);
    }
    write_bit(parity);
}

void RomTapeWriter::write_byte(std::uint8_t byte)
{
    write_bits(byte);
    write_byte_marker();
}

void RomTapeWriter::write_lead_in(int short_pulses, std::uint8_t countdown_start)
{
    write_short_pulses(short_pulses);
    // A start of 0 gives bare pulses, as needed behind a last block, where no countdown may
    // announce another one.
    if (countdown_start == 0) return;
    write_byte_marker();
    for (int k = 0; k < countdown_length; ++k) write_byte(std::uint8_t(countdown_start - k));
}

void RomTapeWriter::write_block(std::span<const std::uint8_t> bytes)
{
    std::uint8_t checksum = 0;
    for (std::uint8_t b : bytes) {
        write_byte(b);
        checksum ^= b;
    }
    // An empty block still gets this byte, with the value 0.
    write_byte(checksum);
}

void RomTapeWriter::write_closed_block(std::uint8_t countdown_start, std::span<const std::uint8_t> bytes)
{
    write_byte_marker();
    for (int k = 0; k < countdown_length; ++k) write_byte(std::uint8_t(countdown_start - k));
    // The XOR starts after the countdown, which must stay out of it: the bytes 1 and 3 give 2
    // whatever the countdown was.
    std::uint8_t checksum = 0;
    for (std::uint8_t b : bytes) {
        write_byte(b);
        checksum ^= b;
    }
    write_bits(checksum);
    write_end_of_data_marker();
}

}  // namespace turbotape::encode
