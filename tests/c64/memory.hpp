// The C64's 64 KiB of RAM and the 6510's processor port at $00/$01, whose low three bits choose
// what the processor sees at $D000-$DFFF. No ROM images are present: the ROM areas read as RAM.
#pragma once

#include <array>
#include <cstdint>

namespace c64 {

struct Memory {
    std::array<std::uint8_t, 65536> ram{};
    std::uint8_t port_direction = 0x2F;  // as the KERNAL leaves them: bits 0-3 and 5 are outputs
    std::uint8_t port_data = 0x37;       // BASIC, KERNAL and I/O visible, cassette motor off
};

// True when $D000-$DFFF holds the I/O chips, false when it is RAM (or the character ROM, not modelled).
bool io_visible(const Memory& memory);

// What the processor reads at $00 (the direction register) or $01 (the port's pins).
std::uint8_t read_port(const Memory& memory, std::uint16_t address);

// A write to $00 or $01; like every write it also reaches the RAM underneath.
void write_port(Memory& memory, std::uint16_t address, std::uint8_t value);

}  // namespace c64
