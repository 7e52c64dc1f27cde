#include "memory.hpp"

namespace c64 {
namespace {

// Pins set to input: the banking lines 0-2 are pulled up; the cassette switch (bit 4) reads 0
// because PLAY is held down; bits 6 and 7 have no pins.
constexpr std::uint8_t input_levels = 0x07;

std::uint8_t pin_levels(const Memory& memory)
{
    return std::uint8_t((memory.port_data & memory.port_direction) | (input_levels & ~memory.port_direction));
}

}  // namespace

bool io_visible(const Memory& memory)
{
    // Bit 2 (CHAREN) picks I/O over the character ROM, but only while bit 0 or 1 maps a ROM in;
    // with both clear the whole address space is RAM.
    const std::uint8_t banks = pin_levels(memory) & 0x07;
    return (banks & 0x04) && (banks & 0x03);
}

std::uint8_t read_port(const Memory& memory, std::uint16_t address)
{
    return address == 0 ? memory.port_direction : pin_levels(memory);
}

void write_port(Memory& memory, std::uint16_t address, std::uint8_t value)
{
    if (address == 0)
        memory.port_direction = value;
    else
        memory.port_data = value;
    memory.ram[address] = value;
}

}  // namespace c64
