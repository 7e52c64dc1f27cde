// The tape format of the C64 ROM's own routines: how pulses, bytes, blocks and files lie on tape.
//
// Pulses come in three lengths. A bit is a pulse pair (short-medium = 0, medium-short = 1). A byte
// is a new-data marker (long, medium), eight data bits from bit 0 up, and a check bit that makes
// the count of ones among the nine odd. After a block's last byte comes the end-of-data marker
// (long, short). A block is a leader of short pulses, a countdown of nine bytes, its bytes and
// their XOR; every block is recorded twice, the repeat after a shorter leader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace turbotape::format::rom_tape {

// Nominal pulse lengths in C64 cycles, as a TAP file stores them (bytes $30, $42, $56 times 8).
constexpr std::uint32_t short_pulse_cycles = 0x30 * 8;   // about 2840 Hz
constexpr std::uint32_t medium_pulse_cycles = 0x42 * 8;  // about 1953 Hz
constexpr std::uint32_t long_pulse_cycles = 0x56 * 8;    // about 1488 Hz

constexpr int data_bits = 8;
constexpr int bits_per_byte = data_bits + 1;  // the check bit follows the data bits
constexpr int pulses_per_byte = 2 + 2 * bits_per_byte;  // the new-data marker and nine bit pairs

// The countdown in front of a block's bytes: 9 bytes, $89 down to $81 for the first copy,
// $09 down to $01 for the repeat.
constexpr std::size_t countdown_length = 9;
constexpr std::uint8_t first_copy_countdown_start = 0x89;
constexpr std::uint8_t repeat_countdown_start = 0x09;
constexpr std::array<std::uint8_t, countdown_length> first_copy_countdown = {0x89, 0x88, 0x87, 0x86, 0x85,
                                                                             0x84, 0x83, 0x82, 0x81};
constexpr std::array<std::uint8_t, countdown_length> repeat_countdown = {0x09, 0x08, 0x07, 0x06, 0x05,
                                                                         0x04, 0x03, 0x02, 0x01};

// Header block: the type, start and end address (end exclusive, low byte first), the name, filler.
constexpr std::size_t header_block_size = 192;
constexpr std::size_t header_type = 0;
constexpr std::size_t header_start_low = 1;
constexpr std::size_t header_start_high = 2;
constexpr std::size_t header_end_low = 3;
constexpr std::size_t header_end_high = 4;
constexpr std::size_t header_name = 5;
constexpr std::size_t name_size = 16;  // C64 name bytes, in the C64's own character codes
constexpr std::size_t header_filler = 21;
constexpr std::size_t filler_size = 171;
constexpr std::uint8_t filler_byte = 0x20;  // what the ROM fills with: a space
static_assert(header_filler + filler_size == header_block_size);

// The type byte of a header block, and of a data file's data blocks.
constexpr std::uint8_t type_relocatable_program = 1;  // loads at the BASIC start unless told otherwise
constexpr std::uint8_t type_data_block = 2;           // one block of a data file's data
constexpr std::uint8_t type_program = 3;              // loads at the address its header gives
constexpr std::uint8_t type_data_file = 4;            // the header of a data file
constexpr std::uint8_t type_end_of_tape = 5;          // the end-of-tape marker

constexpr bool is_header_type(std::uint8_t type)
{
    return type == type_relocatable_program || type == type_program || type == type_data_file ||
           type == type_end_of_tape;
}

// A data block of a data file: the type byte 2, then 191 bytes of the file's data.
constexpr std::size_t data_block_size = 192;
constexpr std::size_t data_block_type = 0;
constexpr std::size_t data_block_data = 1;
constexpr std::size_t data_block_data_size = data_block_size - data_block_data;

}  // namespace turbotape::format::rom_tape
