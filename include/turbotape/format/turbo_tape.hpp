// The Turbo Tape recording layout: how blocks, bytes and bits lie on the tape.
//
// A bit is one pulse (short = 0, long = 1); a byte is eight pulses, most significant bit first.
// Every block is a pilot of bytes 2, the sync countdown 9..1, a block type and the contents.
// A file is a header block followed by a data block; a trailer of zero bytes closes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace turbotape::format::turbo_tape {

constexpr unsigned char pilot_byte = 2;  // 00000010: seven short pulses, one long
constexpr std::array<unsigned char, 9> sync_countdown = {9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr unsigned char trailer_byte = 0;

// In a TAP file, a pulse longer than this many C64 cycles is a 1 (a byte of 33 or more).
constexpr std::uint32_t tap_long_pulse_above = 262;

// Block types, the first byte after the countdown.
constexpr unsigned char block_type_data = 0;
constexpr unsigned char block_type_header = 1;
constexpr unsigned char block_type_header_alt = 2;  // read like a header of type 1
constexpr bool is_header_type(unsigned type) { return type == block_type_header || type == block_type_header_alt; }

// Header block, offsets counted from the block type.
constexpr std::size_t header_start_low = 1;
constexpr std::size_t header_start_high = 2;
constexpr std::size_t header_end_low = 3;  // end address: one past the last program byte
constexpr std::size_t header_end_high = 4;
constexpr std::size_t header_unnamed = 5;  // written as 0, never read
constexpr std::size_t header_name = 6;
constexpr std::size_t name_size = 16;  // C64 name bytes, in the C64's own character codes
constexpr std::size_t header_filler = 22;
constexpr std::size_t filler_size = 171;
constexpr unsigned char filler_byte = 32;  // a space
constexpr std::size_t header_block_size = 193;
static_assert(header_filler + filler_size == header_block_size);

// Data block: the block type 0, the end - start program bytes, then their XOR.
constexpr std::size_t data_program = 1;

}  // namespace turbotape::format::turbo_tape
