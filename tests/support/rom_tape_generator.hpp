// Test-only recordings in the C64 ROM's tape format, written from the format itself: files ->
// blocks -> pulses (short, medium, long) -> cycles at a chosen tape speed -> TAP bytes or 8-bit
// WAV samples. Each stage can be damaged: bits flipped in either copy of a block, pulses replaced,
// the pulse list cut anywhere.
//
// The layout: every block is recorded twice, each copy a leader of short pulses, then for every
// byte a new-data marker (long, medium) and nine bit pairs (short-medium = 0, medium-short = 1,
// bit 0 first, the ninth making the count of ones odd). The bytes of a copy are the countdown
// ($89..$81 for the first, $09..$01 for the repeat), the block's bytes and their XOR; the
// end-of-data marker (long, short) closes the copy, or, as the stand-alone loader writes it,
// just a new-data marker before the next leader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "turbo_tape_generator.hpp"

namespace test_support {

// One file as the ROM saves it.
struct RomTapeFile {
    std::uint8_t type = 3;  // 1 or 3: a program; 4: a data file
    unsigned start = 0x0801;
    std::array<unsigned char, 16> name = name_bytes("");
    Bytes data;  // a program's bytes from start on, or a data file's data
};

// A header block: type, start, end (exclusive), name, 171 spaces.
Bytes rom_header_block(std::uint8_t type, unsigned start, unsigned end, const std::array<unsigned char, 16>& name);

// The blocks of a file, in tape order, each to be recorded twice: for a program its header and
// its data; for a data file its header (type 4), a block of type 2 for every 191 data bytes
// begun (the last filled with zeros) and the end-of-tape marker (type 5).
std::vector<Bytes> rom_blocks(const RomTapeFile& file);

enum class RomPulse : std::uint8_t { short_pulse, medium_pulse, long_pulse };

// Bits to flip in one byte of one copy: mask over the nine bits of the byte (bit 8 is the check
// bit). byte counts the block's bytes from 0; the block's size picks its checkbyte.
struct RomBitFlip {
    std::size_t block = 0;
    int copy = 0;  // 0: first copy, 1: repeat
    std::size_t byte = 0;
    unsigned mask = 1;
};

struct RomLayout {
    std::size_t first_leader = 1500;  // short pulses in front of each first copy
    std::size_t repeat_leader = 300;  // in front of each repeat
    std::size_t trailer = 200;        // after the last copy
    bool end_markers = true;          // false: the copy runs into the next leader after a new-data marker
    std::vector<RomBitFlip> flips;
};

// The pulses of blocks and where each copy lies in them.
struct RomPulseStream {
    std::vector<RomPulse> pulses;
    std::vector<std::size_t> copy_start;  // per copy (block * 2 + copy): index of its first leader pulse
    std::vector<std::size_t> bytes_start;  // per copy: index of the marker before its first countdown byte
    std::vector<std::size_t> copy_end;     // per copy: one past its closing marker
};

RomPulseStream rom_pulses(const std::vector<Bytes>& blocks, const RomLayout& layout = {});

// Pulses a byte takes: its marker and nine bit pairs.
constexpr std::size_t rom_pulses_per_byte = 20;

// Index of the marker in front of byte (counted from the block's first byte, after the countdown)
// in the given copy of the given block.
std::size_t rom_byte_pulse(const RomPulseStream& stream, std::size_t block, int copy, std::size_t byte);

// Lengths in C64 cycles: 384, 528 and 688 at speed 1 (the TAP bytes $30, $42, $56), divided by a
// tape speed that runs linearly from speed_start at the first pulse to speed_end at the last
// (1.2: 20 % fast, shorter pulses).
std::vector<std::uint32_t> rom_cycles(const std::vector<RomPulse>& pulses, double speed_start = 1.0,
                                      double speed_end = 0);

// 8-bit samples at 44100 Hz: one sine cycle per pulse, of amplitude 100 around 128, rising first
// (falling first when inverted). Pulse lengths that are no whole number of samples are kept on
// average: each pulse starts where the one before ended, between samples.
Bytes rom_samples(const std::vector<std::uint32_t>& cycles, bool inverted = false);

}  // namespace test_support
