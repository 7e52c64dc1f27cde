// A 6526 CIA reduced to what the Turbo Tape loader uses: the interrupt control register with its
// FLAG input, and timer B counting clock cycles. Its other registers are plain storage.
#pragma once

#include <array>
#include <cstdint>

namespace c64 {

// Interrupt flags in the interrupt control register (register $0D).
namespace cia_flag {
constexpr std::uint8_t timer_a = 0x01;
constexpr std::uint8_t timer_b = 0x02;
constexpr std::uint8_t flag_pin = 0x10;  // a falling edge on the FLAG pin (the cassette read line on CIA 1)
constexpr std::uint8_t any = 0x80;       // read only: a flag that is also enabled in the mask is set
}  // namespace cia_flag

// Bits of control register B (register $0F).
namespace timer_control {
constexpr std::uint8_t start = 0x01;
constexpr std::uint8_t one_shot = 0x08;
constexpr std::uint8_t force_load = 0x10;  // a strobe: copies the latch into the counter, never stored
}  // namespace timer_control

struct Cia {
    std::uint8_t interrupt_flags = 0;
    std::uint8_t interrupt_mask = 0;
    std::uint16_t timer_b_latch = 0xFFFF;
    std::uint16_t timer_b_counter = 0xFFFF;  // its value at cycle counted_to
    std::uint8_t timer_b_control = 0;
    std::uint64_t counted_to = 0;
    std::array<std::uint8_t, 16> registers{};  // what was written to the registers not modelled
};

// Runs timer B up to the given clock cycle.
void cia_run_until(Cia& cia, std::uint64_t cycle);

// Reads register (0 to 15) at the given cycle; reading $0D returns the flags and clears them.
std::uint8_t cia_read(Cia& cia, unsigned reg, std::uint64_t cycle);

// Writes register (0 to 15) at the given cycle.
void cia_write(Cia& cia, unsigned reg, std::uint8_t value, std::uint64_t cycle);

// A falling edge on the FLAG pin.
void cia_flag_edge(Cia& cia);

}  // namespace c64
