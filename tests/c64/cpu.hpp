// An NMOS 6502 core (the 6510 of the C64 without its port, which lives in the memory map):
// every documented opcode, exact cycle counts, decimal mode. No interrupts.
#pragma once

#include <cstdint>

namespace c64 {

// Whatever the processor sees on its address and data bus.
class Bus {
public:
    virtual ~Bus() = default;
    virtual std::uint8_t read(std::uint16_t address) = 0;
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
};

// Status register bits.
namespace flag {
constexpr std::uint8_t carry = 0x01;
constexpr std::uint8_t zero = 0x02;
constexpr std::uint8_t interrupt = 0x04;
constexpr std::uint8_t decimal = 0x08;
constexpr std::uint8_t brk = 0x10;     // only in the copy pushed by PHP and BRK
constexpr std::uint8_t unused = 0x20;  // always reads 1
constexpr std::uint8_t overflow = 0x40;
constexpr std::uint8_t negative = 0x80;
}  // namespace flag

struct Cpu {
    std::uint8_t a = 0, x = 0, y = 0;
    std::uint8_t s = 0xFF;                           // stack pointer into page 1
    std::uint8_t p = flag::unused | flag::interrupt;  // status
    std::uint16_t pc = 0;
    std::uint64_t cycles = 0;  // clock cycles run so far
};

// Runs one instruction and returns its cycle count, or 0 (nothing done) for an undocumented opcode.
// cpu.cycles already counts the instruction (all but a branch's penalty) when it reads or writes its
// operand, so a bus that keeps time can place that access on the instruction's last cycle.
int step(Cpu& cpu, Bus& bus);

// Pushes a byte on the stack, as JSR and PHA do.
void push(Cpu& cpu, Bus& bus, std::uint8_t value);

// Pulls a byte from the stack, as RTS and PLA do.
std::uint8_t pull(Cpu& cpu, Bus& bus);

// The mnemonic of an opcode, "???" for an undocumented one.
const char* mnemonic(std::uint8_t opcode);

}  // namespace c64
