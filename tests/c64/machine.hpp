// The emulated C64 that runs the Turbo Tape loader: the processor, the memory map, CIA 1 (its
// FLAG pin on the cassette read line), CIA 2 (timer B), the other I/O registers as plain storage,
// a datasette, and traps standing in for the ROM routines the loader calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cia.hpp"
#include "cpu.hpp"
#include "memory.hpp"

namespace c64 {

// ROM entry points the loader calls, trapped when the processor gets there.
namespace rom {
constexpr std::uint16_t wait_for_play = 0xF817;       // returns at once: PLAY is held down
constexpr std::uint16_t end_tape_operation = 0xFC93;  // returns at once
constexpr std::uint16_t end_load = 0xF5A9;            // X, Y = the end address at $AE/$AF, carry clear; stops
}  // namespace rom

// Where the routine started by call() returns to; the run stops there.
constexpr std::uint16_t call_return = 0xFFF0;

struct Machine : Bus {
    Cpu cpu;
    Memory memory;
    std::array<std::uint8_t, 0x1000> io{};  // $D000-$DFFF outside the CIAs: VIC ($D011, $D020, ...), SID, colours
    Cia cia1, cia2;
    std::vector<double> tape;  // edge times on the read line, in cycles after the tape started
    std::size_t next_edge = 0;
    std::uint64_t tape_started = 0;

    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
};

// Puts a tape in and starts it now; it runs on with the clock from there.
void insert_tape(Machine& machine, std::vector<double> edges);

// The number of tape edges the read line has delivered so far.
std::size_t edges_played(const Machine& machine);

enum class Stop { returned, load_ended, out_of_cycles, undocumented_opcode };

// Calls the routine at address as a JSR would and runs until it returns, a LOAD ends at
// rom::end_load, an undocumented opcode comes, or cycle_budget cycles have passed.
Stop call(Machine& machine, std::uint16_t address, std::uint64_t cycle_budget);

// Readable name of a stop, for test messages.
const char* stop_name(Stop stop);

}  // namespace c64
