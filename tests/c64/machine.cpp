/*
 * Connects the processor to RAM, the processor port, the CIAs and the tape, and runs loader code
 * under a cycle budget. The tape has no clock of its own: an I/O access first delivers the edges
 * due by its cycle, then touches the register. call() steps the processor and handles ROM entry
 * points itself, because reads outside the I/O area return RAM whatever is banked in.
 */
#include "machine.hpp"

namespace c64 {
namespace {

constexpr std::uint16_t io_start = 0xD000;
constexpr std::uint16_t io_end = 0xDFFF;
constexpr std::uint16_t cia1_page = 0xDC;
constexpr std::uint16_t cia2_page = 0xDD;
constexpr int rts_cycles = 6;

// An I/O access falls on the last cycle of its instruction (exact for the absolute reads and
// writes the loader makes; the processor has already counted the instruction).
std::uint64_t access_cycle(const Machine& machine)
{
    // Before the first instruction the count is 0, and subtracting one would wrap the unsigned
    // value.
    return machine.cpu.cycles == 0 ? 0 : machine.cpu.cycles - 1;
}

// Every edge that has come by the given cycle has set CIA 1's FLAG bit.
void play_tape(Machine& machine, std::uint64_t cycle)
{
    // Converted before subtracting, so an access just before the tape's start gives a negative
    // time, not a huge one.
    const double now = double(cycle) - double(machine.tape_started);
    // Edge times must be ascending, as the loop stops at the first one still to come.
    while (machine.next_edge < machine.tape.size() && machine.tape[machine.next_edge] <= now) {
        cia_flag_edge(machine.cia1);
        ++machine.next_edge;
    }
}

bool is_io(const Machine& machine, std::uint16_t address)
{
    return address >= io_start && address <= io_end && io_visible(machine.memory);
}

void return_from_subroutine(Machine& machine)
{
    // The low byte comes off the stack first. JSR pushed the address of its own last byte, hence
    // the one added: a JSR at $1000 pushes $1002 and resumes at $1003.
    const std::uint8_t low = pull(machine.cpu, machine);
    machine.cpu.pc = std::uint16_t((low | pull(machine.cpu, machine) << 8) + 1);
    machine.cpu.cycles += rts_cycles;
}

}  // namespace

std::uint8_t Machine::read(std::uint16_t address)
{
    if (address <= 1) return read_port(memory, address);
    if (!is_io(*this, address)) return memory.ram[address];
    const std::uint64_t cycle = access_cycle(*this);
    play_tape(*this, cycle);
    switch (address >> 8) {
    // Only the low four bits select a register, so the sixteen repeat through the page: $DC1D is
    // $DC0D.
    case cia1_page: return cia_read(cia1, address & 0x0F, cycle);
    case cia2_page: return cia_read(cia2, address & 0x0F, cycle);
    default: return io[address - io_start];
    }
}

void Machine::write(std::uint16_t address, std::uint8_t value)
{
    if (address <= 1) return write_port(memory, address, value);
    if (!is_io(*this, address)) {
        memory.ram[address] = value;
        return;
    }
    const std::uint64_t cycle = access_cycle(*this);
    // Writes catch up on the tape too, so edges due earlier reach CIA 1 before the register
    // changes.
    play_tape(*this, cycle);
    switch (address >> 8) {
    case cia1_page: cia_write(cia1, address & 0x0F, value, cycle); break;
    case cia2_page: cia_write(cia2, address & 0x0F, value, cycle); break;
    default: io[address - io_start] = value; break;
    }
}

void insert_tape(Machine& machine, std::vector<double> edges)
{
    machine.tape = std::move(edges);
    machine.next_edge = 0;
    // Edge times count from here, so tapes can be inserted at any point of a run.
    machine.tape_started = machine.cpu.cycles;
}

std::size_t edges_played(const Machine& machine)
{
    return machine.next_edge;
}

Stop call(Machine& machine, std::uint16_t address, std::uint64_t cycle_budget)
{
    Cpu& cpu = machine.cpu;
    const std::uint16_t pushed = call_return - 1;  // RTS adds the one
    push(cpu, machine, std::uint8_t(pushed >> 8));
    push(cpu, machine, std::uint8_t(pushed));
    cpu.pc = address;
    // Relative to the current clock, so each call on the same machine gets its full budget.
    const std::uint64_t limit = cpu.cycles + cycle_budget;
    for (;;) {
        // Traps come before the budget check and the step: a routine that returns on its last
        // cycle still counts as returned, and no trapped address is executed.
        switch (cpu.pc) {
        case call_return: return Stop::returned;
        case rom::end_load:
            // The ROM's end of LOAD hands the end address back in X and Y with the carry clear.
            cpu.x = machine.memory.ram[0xAE];
            cpu.y = machine.memory.ram[0xAF];
            cpu.p &= std::uint8_t(~flag::carry);
            return Stop::load_ended;
        case rom::wait_for_play:
        // Goes round again without stepping, so the address returned to is itself checked for a
        // trap.
        case rom::end_tape_operation: return_from_subroutine(machine); continue;
        default: break;
        }
        // Tested between instructions, so the last one may run a few cycles past the limit.
        if (cpu.cycles >= limit) return Stop::out_of_cycles;
        if (step(cpu, machine) == 0) return Stop::undocumented_opcode;
    }
}

const char* stop_name(Stop stop)
{
    switch (stop) {
    case Stop::returned: return "returned";
    case Stop::load_ended: return "LOAD ended";
    case Stop::out_of_cycles: return "out of cycles";
    default: return "undocumented opcode";
    }
}

}  // namespace c64
