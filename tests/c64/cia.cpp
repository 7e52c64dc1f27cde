#include "cia.hpp"

namespace c64 {
namespace {

constexpr unsigned timer_b_low = 0x06;
constexpr unsigned timer_b_high = 0x07;
constexpr unsigned interrupt_control = 0x0D;
constexpr unsigned control_b = 0x0F;

}  // namespace

void cia_run_until(Cia& cia, std::uint64_t cycle)
{
    if (cycle <= cia.counted_to) return;
    std::uint64_t elapsed = cycle - cia.counted_to;
    cia.counted_to = cycle;
    if (!(cia.timer_b_control & timer_control::start)) return;
    // The counter goes down by one a cycle; one cycle after it reached 0 it underflows, sets its
    // flag and reloads from the latch. In one-shot mode it then stops.
    if (elapsed <= cia.timer_b_counter) {
        cia.timer_b_counter = std::uint16_t(cia.timer_b_counter - elapsed);
        return;
    }
    elapsed -= cia.timer_b_counter + 1u;
    cia.interrupt_flags |= cia_flag::timer_b;
    cia.timer_b_counter = cia.timer_b_latch;
    if (cia.timer_b_control & timer_control::one_shot) {
        cia.timer_b_control &= std::uint8_t(~timer_control::start);
        return;
    }
    cia.timer_b_counter = std::uint16_t(cia.timer_b_latch - elapsed % (cia.timer_b_latch + 1u));
}

std::uint8_t cia_read(Cia& cia, unsigned reg, std::uint64_t cycle)
{
    cia_run_until(cia, cycle);
    switch (reg & 0x0F) {
    case timer_b_low: return std::uint8_t(cia.timer_b_counter);
    case timer_b_high: return std::uint8_t(cia.timer_b_counter >> 8);
    case interrupt_control: {
        std::uint8_t value = cia.interrupt_flags;
        if (value & cia.interrupt_mask) value |= cia_flag::any;
        cia.interrupt_flags = 0;
        return value;
    }
    case control_b: return cia.timer_b_control;
    default: return cia.registers[reg & 0x0F];
    }
}

void cia_write(Cia& cia, unsigned reg, std::uint8_t value, std::uint64_t cycle)
{
    cia_run_until(cia, cycle);
    switch (reg & 0x0F) {
    case timer_b_low: cia.timer_b_latch = std::uint16_t((cia.timer_b_latch & 0xFF00) | value); break;
    case timer_b_high:
        cia.timer_b_latch = std::uint16_t((cia.timer_b_latch & 0x00FF) | value << 8);
        // A stopped timer takes the new latch value at once.
        if (!(cia.timer_b_control & timer_control::start)) cia.timer_b_counter = cia.timer_b_latch;
        break;
    case interrupt_control:
        // Bit 7 chooses whether the other bits set or clear their mask bits.
        if (value & 0x80)
            cia.interrupt_mask |= value & 0x1F;
        else
            cia.interrupt_mask &= std::uint8_t(~value);
        break;
    case control_b:
        if (value & timer_control::force_load) cia.timer_b_counter = cia.timer_b_latch;
        cia.timer_b_control = value & std::uint8_t(~timer_control::force_load);
        break;
    default: cia.registers[reg & 0x0F] = value; break;
    }
}

void cia_flag_edge(Cia& cia)
{
    cia.interrupt_flags |= cia_flag::flag_pin;
}

}  // namespace c64
