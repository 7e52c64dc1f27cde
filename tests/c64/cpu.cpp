/*
 * Interprets 6502 machine code one instruction at a time against the registers in a Cpu and the
 * memory behind a Bus. A compile-time table turns the opcode byte into an operation, an addressing
 * mode and a base cycle count; step then forms the effective address, charges the cycles and
 * carries out the operation through the helpers for flags, arithmetic and the stack. Nothing is
 * kept here between calls. The interrupt flag is stored but not tested.
 */
#include "cpu.hpp"

#include <array>

namespace c64 {
namespace {

enum class Op : std::uint8_t {
    adc, and_op, asl, bcc, bcs, beq, bit, bmi, bne, bpl, brk, bvc, bvs, clc, cld, cli, clv, cmp, cpx, cpy,
    dec, dex, dey, eor, inc, inx, iny, jmp, jsr, lda, ldx, ldy, lsr, nop, ora, pha, php, pla, plp, rol,
    ror, rti, rts, sbc, sec, sed, sei, sta, stx, sty, tax, tay, tsx, txa, txs, tya, undocumented,
};

constexpr std::array<const char*, 57> op_names = {
    "ADC", "AND", "ASL", "BCC", "BCS", "BEQ", "BIT", "BMI", "BNE", "BPL", "BRK", "BVC", "BVS", "CLC", "CLD",
    "CLI", "CLV", "CMP", "CPX", "CPY", "DEC", "DEX", "DEY", "EOR", "INC", "INX", "INY", "JMP", "JSR", "LDA",
    "LDX", "LDY", "LSR", "NOP", "ORA", "PHA", "PHP", "PLA", "PLP", "ROL", "ROR", "RTI", "RTS", "SBC", "SEC",
    "SED", "SEI", "STA", "STX", "STY", "TAX", "TAY", "TSX", "TXA", "TXS", "TYA", "???",
};

enum class Mode : std::uint8_t {
    implied,      // also the accumulator forms of the shifts
    immediate,    // #nn
    zero_page,    // nn
    zero_page_x,  // nn,X (wraps inside page 0)
    zero_page_y,  // nn,Y
    absolute,     // nnnn
    absolute_x,   // nnnn,X
    absolute_y,   // nnnn,Y
    indirect,     // (nnnn), JMP only
    indirect_x,   // (nn,X)
    indirect_y,   // (nn),Y
    relative,     // branches
};

// The defaults describe an opcode missing from the list below: step recognises it by op and stops
// before the zero cycle count matters.
struct Opcode {
    Op op = Op::undocumented;
    Mode mode = Mode::implied;
    std::uint8_t cycles = 0;  // without the page-crossing and branch penalties
};

using O = Op;
using M = Mode;
struct Row {
    std::uint8_t code;
    Opcode entry;
};

// The 151 documented NMOS opcodes with their base cycle counts.
constexpr Row documented[] = {
    {0x00, {O::brk, M::implied, 7}},     {0x01, {O::ora, M::indirect_x, 6}},  {0x05, {O::ora, M::zero_page, 3}},
    {0x06, {O::asl, M::zero_page, 5}},   {0x08, {O::php, M::implied, 3}},     {0x09, {O::ora, M::immediate, 2}},
    {0x0A, {O::asl, M::implied, 2}},     {0x0D, {O::ora, M::absolute, 4}},    {0x0E, {O::asl, M::absolute, 6}},
    {0x10, {O::bpl, M::relative, 2}},    {0x11, {O::ora, M::indirect_y, 5}},  {0x15, {O::ora, M::zero_page_x, 4}},
    {0x16, {O::asl, M::zero_page_x, 6}}, {0x18, {O::clc, M::implied, 2}},     {0x19, {O::ora, M::absolute_y, 4}},
    {0x1D, {O::ora, M::absolute_x, 4}},  {0x1E, {O::asl, M::absolute_x, 7}},  {0x20, {O::jsr, M::absolute, 6}},
    {0x21, {O::and_op, M::indirect_x, 6}}, {0x24, {O::bit, M::zero_page, 3}}, {0x25, {O::and_op, M::zero_page, 3}},
    {0x26, {O::rol, M::zero_page, 5}},   {0x28, {O::plp, M::implied, 4}},     {0x29, {O::and_op, M::immediate, 2}},
    {0x2A, {O::rol, M::implied, 2}},     {0x2C, {O::bit, M::absolute, 4}},    {0x2D, {O::and_op, M::absolute, 4}},
    {0x2E, {O::rol, M::absolute, 6}},    {0x30, {O::bmi, M::relative, 2}},    {0x31, {O::and_op, M::indirect_y, 5}},
    {0x35, {O::and_op, M::zero_page_x, 4}}, {0x36, {O::rol, M::zero_page_x, 6}}, {0x38, {O::sec, M::implied, 2}},
    {0x39, {O::and_op, M::absolute_y, 4}}, {0x3D, {O::and_op, M::absolute_x, 4}}, {0x3E, {O::rol, M::absolute_x, 7}},
    {0x40, {O::rti, M::implied, 6}},     {0x41, {O::eor, M::indirect_x, 6}},  {0x45, {O::eor, M::zero_page, 3}},
    {0x46, {O::lsr, M::zero_page, 5}},   {0x48, {O::pha, M::implied, 3}},     {0x49, {O::eor, M::immediate, 2}},
    {0x4A, {O::lsr, M::implied, 2}},     {0x4C, {O::jmp, M::absolute, 3}},    {0x4D, {O::eor, M::absolute, 4}},
    {0x4E, {O::lsr, M::absolute, 6}},    {0x50, {O::bvc, M::relative, 2}},    {0x51, {O::eor, M::indirect_y, 5}},
    {0x55, {O::eor, M::zero_page_x, 4}}, {0x56, {O::lsr, M::zero_page_x, 6}}, {0x58, {O::cli, M::implied, 2}},
    {0x59, {O::eor, M::absolute_y, 4}},  {0x5D, {O::eor, M::absolute_x, 4}},  {0x5E, {O::lsr, M::absolute_x, 7}},
    {0x60, {O::rts, M::implied, 6}},     {0x61, {O::adc, M::indirect_x, 6}},  {0x65, {O::adc, M::zero_page, 3}},
    {0x66, {O::ror, M::zero_page, 5}},   {0x68, {O::pla, M::implied, 4}},     {0x69, {O::adc, M::immediate, 2}},
    {0x6A, {O::ror, M::implied, 2}},     {0x6C, {O::jmp, M::indirect, 5}},    {0x6D, {O::adc, M::absolute, 4}},
    {0x6E, {O::ror, M::absolute, 6}},    {0x70, {O::bvs, M::relative, 2}},    {0x71, {O::adc, M::indirect_y, 5}},
    {0x75, {O::adc, M::zero_page_x, 4}}, {0x76, {O::ror, M::zero_page_x, 6}}, {0x78, {O::sei, M::implied, 2}},
    {0x79, {O::adc, M::absolute_y, 4}},  {0x7D, {O::adc, M::absolute_x, 4}},  {0x7E, {O::ror, M::absolute_x, 7}},
    {0x81, {O::sta, M::indirect_x, 6}},  {0x84, {O::sty, M::zero_page, 3}},   {0x85, {O::sta, M::zero_page, 3}},
    {0x86, {O::stx, M::zero_page, 3}},   {0x88, {O::dey, M::implied, 2}},     {0x8A, {O::txa, M::implied, 2}},
    {0x8C, {O::sty, M::absolute, 4}},    {0x8D, {O::sta, M::absolute, 4}},    {0x8E, {O::stx, M::absolute, 4}},
    {0x90, {O::bcc, M::relative, 2}},    {0x91, {O::sta, M::indirect_y, 6}},  {0x94, {O::sty, M::zero_page_x, 4}},
    {0x95, {O::sta, M::zero_page_x, 4}}, {0x96, {O::stx, M::zero_page_y, 4}}, {0x98, {O::tya, M::implied, 2}},
    {0x99, {O::sta, M::absolute_y, 5}},  {0x9A, {O::txs, M::implied, 2}},     {0x9D, {O::sta, M::absolute_x, 5}},
    {0xA0, {O::ldy, M::immediate, 2}},   {0xA1, {O::lda, M::indirect_x, 6}},  {0xA2, {O::ldx, M::immediate, 2}},
    {0xA4, {O::ldy, M::zero_page, 3}},   {0xA5, {O::lda, M::zero_page, 3}},   {0xA6, {O::ldx, M::zero_page, 3}},
    {0xA8, {O::tay, M::implied, 2}},     {0xA9, {O::lda, M::immediate, 2}},   {0xAA, {O::tax, M::implied, 2}},
    {0xAC, {O::ldy, M::absolute, 4}},    {0xAD, {O::lda, M::absolute, 4}},    {0xAE, {O::ldx, M::absolute, 4}},
    {0xB0, {O::bcs, M::relative, 2}},    {0xB1, {O::lda, M::indirect_y, 5}},  {0xB4, {O::ldy, M::zero_page_x, 4}},
    {0xB5, {O::lda, M::zero_page_x, 4}}, {0xB6, {O::ldx, M::zero_page_y, 4}}, {0xB8, {O::clv, M::implied, 2}},
    {0xB9, {O::lda, M::absolute_y, 4}},  {0xBA, {O::tsx, M::implied, 2}},     {0xBC, {O::ldy, M::absolute_x, 4}},
    {0xBD, {O::lda, M::absolute_x, 4}},  {0xBE, {O::ldx, M::absolute_y, 4}},  {0xC0, {O::cpy, M::immediate, 2}},
    {0xC1, {O::cmp, M::indirect_x, 6}},  {0xC4, {O::cpy, M::zero_page, 3}},   {0xC5, {O::cmp, M::zero_page, 3}},
    {0xC6, {O::dec, M::zero_page, 5}},   {0xC8, {O::iny, M::implied, 2}},     {0xC9, {O::cmp, M::immediate, 2}},
    {0xCA, {O::dex, M::implied, 2}},     {0xCC, {O::cpy, M::absolute, 4}},    {0xCD, {O::cmp, M::absolute, 4}},
    {0xCE, {O::dec, M::absolute, 6}},    {0xD0, {O::bne, M::relative, 2}},    {0xD1, {O::cmp, M::indirect_y, 5}},
    {0xD5, {O::cmp, M::zero_page_x, 4}}, {0xD6, {O::dec, M::zero_page_x, 6}}, {0xD8, {O::cld, M::implied, 2}},
    {0xD9, {O::cmp, M::absolute_y, 4}},  {0xDD, {O::cmp, M::absolute_x, 4}},  {0xDE, {O::dec, M::absolute_x, 7}},
    {0xE0, {O::cpx, M::immediate, 2}},   {0xE1, {O::sbc, M::indirect_x, 6}},  {0xE4, {O::cpx, M::zero_page, 3}},
    {0xE5, {O::sbc, M::zero_page, 3}},   {0xE6, {O::inc, M::zero_page, 5}},   {0xE8, {O::inx, M::implied, 2}},
    {0xE9, {O::sbc, M::immediate, 2}},   {0xEA, {O::nop, M::implied, 2}},     {0xEC, {O::cpx, M::absolute, 4}},
    {0xED, {O::sbc, M::absolute, 4}},    {0xEE, {O::inc, M::absolute, 6}},    {0xF0, {O::beq, M::relative, 2}},
    {0xF1, {O::sbc, M::indirect_y, 5}},  {0xF5, {O::sbc, M::zero_page_x, 4}}, {0xF6, {O::inc, M::zero_page_x, 6}},
    {0xF8, {O::sed, M::implied, 2}},     {0xF9, {O::sbc, M::absolute_y, 4}},  {0xFD, {O::sbc, M::absolute_x, 4}},
    {0xFE, {O::inc, M::absolute_x, 7}},
};
// Catches a lost or extra row. The codes are not compared, so of two rows with the same code the
// later would win in the table.
static_assert(std::size(documented) == 151);

// All 256 opcodes; the ones not listed above stay undocumented.
constexpr std::array<Opcode, 256> opcodes = [] {
    std::array<Opcode, 256> table{};
    for (const Row& row : documented) table[row.code] = row.entry;
    return table;
}();

// Reading instructions take one cycle more when an indexed address crosses a page.
constexpr bool pays_for_page_crossing(Op op)
{
    switch (op) {
    case Op::adc: case Op::and_op: case Op::cmp: case Op::eor: case Op::lda: case Op::ldx: case Op::ldy:
    case Op::ora: case Op::sbc:
        return true;
    // Stores and read-modify-write instructions have the extra cycle in their base count already:
    // LDA nnnn,X is listed with 4 and may take 5, STA nnnn,X is listed with 5 and stays there.
    default:
        return false;
    }
}

// Must agree with branch_taken, whose default case tests overflow for BVS: a branch added here
// alone would follow that flag.
constexpr bool is_branch(Op op)
{
    switch (op) {
    case Op::bcc: case Op::bcs: case Op::beq: case Op::bmi: case Op::bne: case Op::bpl: case Op::bvc: case Op::bvs:
        return true;
    default:
        return false;
    }
}

std::uint16_t read_word(Bus& bus, std::uint16_t address)
{
    return std::uint16_t(bus.read(address) | bus.read(std::uint16_t(address + 1)) << 8);
}

// A pointer in page 0 whose high byte wraps to $00 after $FF.
std::uint16_t read_zero_page_word(Bus& bus, std::uint8_t address)
{
    return std::uint16_t(bus.read(address) | bus.read(std::uint8_t(address + 1)) << 8);
}

void set_flag(Cpu& cpu, std::uint8_t bit, bool on)
{
    cpu.p = on ? std::uint8_t(cpu.p | bit) : std::uint8_t(cpu.p & ~bit);
}

std::uint8_t set_nz(Cpu& cpu, std::uint8_t value)
{
    set_flag(cpu, flag::zero, value == 0);
    set_flag(cpu, flag::negative, value & 0x80);
    return value;
}

// Adds m and the carry to A. In binary mode, overflow means that both operands have the same sign
// and the result the other: $50 + $50 with carry clear gives $A0, overflow set and carry clear.
void add_with_carry(Cpu& cpu, std::uint8_t m)
{
    const unsigned carry = cpu.p & flag::carry;
    const unsigned binary = cpu.a + m + carry;
    if (!(cpu.p & flag::decimal)) {
        set_flag(cpu, flag::overflow, ~(cpu.a ^ m) & (cpu.a ^ binary) & 0x80);
        set_flag(cpu, flag::carry, binary > 0xFF);
        cpu.a = set_nz(cpu, std::uint8_t(binary));
        return;
    }
    // NMOS decimal mode: Z follows the binary sum, N and V the sum after the low digit is adjusted.
    unsigned low = (cpu.a & 0x0F) + (m & 0x0F) + carry;
    // A low digit past 9 is brought back into range with a ten carried to the high digit: 8 + 6 =
    // $0E becomes $14.
    if (low >= 0x0A) low = ((low + 0x06) & 0x0F) + 0x10;
    unsigned sum = (cpu.a & 0xF0) + (m & 0xF0) + low;
    set_flag(cpu, flag::zero, (binary & 0xFF) == 0);
    set_flag(cpu, flag::negative, sum & 0x80);
    set_flag(cpu, flag::overflow, ~(cpu.a ^ m) & (cpu.a ^ sum) & 0x80);
    // The same correction for the high digit, made after N and V were taken. $99 + $01 reaches $A0
    // here and becomes $100: A is $00 with carry set, yet Z is clear because the binary sum was
    // $9A.
    if (sum >= 0xA0) sum += 0x60;
    set_flag(cpu, flag::carry, sum > 0xFF);
    cpu.a = std::uint8_t(sum);
}

// Subtracts m and the inverted carry from A, so a clear carry on entry takes away one more. Both
// modes share the binary flags; decimal mode then replaces only A.
void subtract_with_borrow(Cpu& cpu, std::uint8_t m)
{
    const int borrow = (cpu.p & flag::carry) ? 0 : 1;
    const std::uint8_t a = cpu.a;
    // The flags always follow the binary difference, on the NMOS part in decimal mode too.
    const unsigned binary = a + (m ^ 0xFF) + (1 - borrow);
    // Overflow needs operands of different sign and a result whose sign differs from A's: $50 -
    // $B0 without borrow gives $A0, overflow set and carry clear.
    set_flag(cpu, flag::overflow, (a ^ m) & (a ^ binary) & 0x80);
    set_flag(cpu, flag::carry, binary > 0xFF);
    cpu.a = set_nz(cpu, std::uint8_t(binary));
    if (!(cpu.p & flag::decimal)) return;
    int low = (a & 0x0F) - (m & 0x0F) - borrow;
    // Borrows a ten from the high digit: for $42 - $15, low goes from -3 to -9, which is 7 less
    // $10, and the result is $27.
    if (low < 0) low = ((low - 0x06) & 0x0F) - 0x10;
    int result = (a & 0xF0) - (m & 0xF0) + low;
    // $00 - $01 arrives here as -7 and leaves as -$67, whose low byte is $99.
    if (result < 0) result -= 0x60;
    cpu.a = std::uint8_t(result);
}

// An unsigned comparison that keeps only the flags. Carry means reg is at least m; negative is
// just bit 7 of the difference, so $10 against $20 sets it ($F0), and so does $F0 against $10
// ($E0).
void compare(Cpu& cpu, std::uint8_t reg, std::uint8_t m)
{
    set_flag(cpu, flag::carry, reg >= m);
    set_nz(cpu, std::uint8_t(reg - m));
}

bool branch_taken(const Cpu& cpu, Op op)
{
    switch (op) {
    case Op::bcc: return !(cpu.p & flag::carry);
    case Op::bcs: return cpu.p & flag::carry;
    case Op::bne: return !(cpu.p & flag::zero);
    case Op::beq: return cpu.p & flag::zero;
    case Op::bpl: return !(cpu.p & flag::negative);
    case Op::bmi: return cpu.p & flag::negative;
    case Op::bvc: return !(cpu.p & flag::overflow);
    default: return cpu.p & flag::overflow;  // bvs
    }
}

}  // namespace

// The stack grows down in page 1 and s names the next free byte, so pull must increment before it
// reads. S wraps inside the page: a push at $00 writes $0100 and leaves $FF. No cycles are counted
// here; step takes them from the table.
void push(Cpu& cpu, Bus& bus, std::uint8_t value)
{
    bus.write(std::uint16_t(0x0100 | cpu.s), value);
    --cpu.s;
}

std::uint8_t pull(Cpu& cpu, Bus& bus)
{
    ++cpu.s;
    return bus.read(std::uint16_t(0x0100 | cpu.s));
}

const char* mnemonic(std::uint8_t opcode)
{
    return op_names[std::size_t(opcodes[opcode].op)];
}

// Executes the instruction at pc and returns the cycles it took, which are also added to
// cpu.cycles. A return of 0 can only mean an undocumented opcode, since the documented ones take
// at least 2; pc, registers and clock are then as before.
int step(Cpu& cpu, Bus& bus)
{
    const Opcode entry = opcodes[bus.read(cpu.pc)];
    if (entry.op == Op::undocumented) return 0;
    ++cpu.pc;

    // Effective address; immediate operands are "read" from the instruction stream.
    std::uint16_t address = 0;
    bool crossed = false;
    // Adds the index with 16-bit wrap and notes whether the high byte changed: $12F0 + $20 gives
    // $1310, a crossing. The operand itself is not read here, so a store causes no extra read at
    // its target.
    auto indexed = [&](std::uint16_t base, std::uint8_t index) {
        address = std::uint16_t(base + index);
        crossed = (base ^ address) & 0xFF00;
    };
    switch (entry.mode) {
    case Mode::implied: break;
    // Uses the operand byte's own address, so the instructions below can read constants and memory
    // in the same way.
    case Mode::immediate: address = cpu.pc++; break;
    case Mode::relative: address = cpu.pc++; break;
    case Mode::zero_page: address = bus.read(cpu.pc++); break;
    case Mode::zero_page_x: address = std::uint8_t(bus.read(cpu.pc++) + cpu.x); break;
    case Mode::zero_page_y: address = std::uint8_t(bus.read(cpu.pc++) + cpu.y); break;
    case Mode::absolute: address = read_word(bus, cpu.pc); cpu.pc += 2; break;
    case Mode::absolute_x: indexed(read_word(bus, cpu.pc), cpu.x); cpu.pc += 2; break;
    case Mode::absolute_y: indexed(read_word(bus, cpu.pc), cpu.y); cpu.pc += 2; break;
    case Mode::indirect: {
        // The pointer's high byte comes from the same page: JMP ($12FF) reads $12FF and $1200.
        const std::uint16_t pointer = read_word(bus, cpu.pc);
        cpu.pc += 2;
        const std::uint16_t high = std::uint16_t((pointer & 0xFF00) | ((pointer + 1) & 0x00FF));
        address = std::uint16_t(bus.read(pointer) | bus.read(high) << 8);
        break;
    }
    // X is added before the pointer is read, inside page 0: operand $FE with X = 4 uses $02 and
    // $03. In the next mode Y is added to the pointer's value, which can cross a page.
    case Mode::indirect_x: address = read_zero_page_word(bus, std::uint8_t(bus.read(cpu.pc++) + cpu.x)); break;
    case Mode::indirect_y: indexed(read_zero_page_word(bus, bus.read(cpu.pc++)), cpu.y); break;
    }

    int cycles = entry.cycles + (crossed && pays_for_page_crossing(entry.op) ? 1 : 0);
    // Charged before the data access, so a bus that consults cpu.cycles while serving it sees this
    // instruction's cycles included.
    cpu.cycles += cycles;

    // Read-modify-write instructions work on A in their implied (accumulator) form.
    auto operand = [&] { return entry.mode == Mode::implied ? cpu.a : bus.read(address); };
    // Each shift, INC or DEC calls operand once and store once. A repeated read could change a
    // device: cia_read, for one, clears the interrupt flags on register $0D.
    auto store = [&](std::uint8_t value) {
        if (entry.mode == Mode::implied)
            cpu.a = value;
        else
            bus.write(address, value);
    };

    if (is_branch(entry.op)) {
        // pc already points past the branch, and the signed offset counts from there: at $C008 the
        // bytes F0 FB give $C00A - 5 = $C005.
        const std::uint16_t target = std::uint16_t(cpu.pc + std::int8_t(bus.read(address)));
        if (branch_taken(cpu, entry.op)) {
            // One cycle for taking the branch and one more if the target lies in another page than
            // the next instruction, so a branch costs 2, 3 or 4 cycles.
            const int penalty = 1 + (((cpu.pc ^ target) & 0xFF00) ? 1 : 0);
            cycles += penalty;
            cpu.cycles += penalty;
            cpu.pc = target;
        }
        return cycles;
    }

    switch (entry.op) {
    case Op::adc: add_with_carry(cpu, bus.read(address)); break;
    case Op::sbc: subtract_with_borrow(cpu, bus.read(address)); break;
    case Op::and_op: cpu.a = set_nz(cpu, cpu.a & bus.read(address)); break;
    case Op::ora: cpu.a = set_nz(cpu, cpu.a | bus.read(address)); break;
    case Op::eor: cpu.a = set_nz(cpu, cpu.a ^ bus.read(address)); break;
    case Op::cmp: compare(cpu, cpu.a, bus.read(address)); break;
    case Op::cpx: compare(cpu, cpu.x, bus.read(address)); break;
    case Op::cpy: compare(cpu, cpu.y, bus.read(address)); break;
    // A is only tested. N and V come straight from memory whatever A holds: A = $10 with $90 in
    // memory clears Z, sets N and clears V.
    case Op::bit: {
        const std::uint8_t m = bus.read(address);
        set_flag(cpu, flag::zero, (cpu.a & m) == 0);
        set_flag(cpu, flag::negative, m & 0x80);
        set_flag(cpu, flag::overflow, m & 0x40);
        break;
    }
    case Op::lda: cpu.a = set_nz(cpu, bus.read(address)); break;
    case Op::ldx: cpu.x = set_nz(cpu, bus.read(address)); break;
    case Op::ldy: cpu.y = set_nz(cpu, bus.read(address)); break;
    case Op::sta: bus.write(address, cpu.a); break;
    case Op::stx: bus.write(address, cpu.x); break;
    case Op::sty: bus.write(address, cpu.y); break;
    case Op::asl: {
        const std::uint8_t m = operand();
        set_flag(cpu, flag::carry, m & 0x80);
        store(set_nz(cpu, std::uint8_t(m << 1)));
        break;
    }
    case Op::lsr: {
        const std::uint8_t m = operand();
        set_flag(cpu, flag::carry, m & 0x01);
        store(set_nz(cpu, std::uint8_t(m >> 1)));
        break;
    }
    case Op::rol: {
        const std::uint8_t m = operand();
        // Must be read before the outgoing bit overwrites carry. Carry is bit 0 of the status, so
        // the mask gives 0 or 1 as is: $81 with carry set becomes $03, and carry stays set.
        const std::uint8_t carry_in = cpu.p & flag::carry;
        set_flag(cpu, flag::carry, m & 0x80);
        store(set_nz(cpu, std::uint8_t(m << 1 | carry_in)));
        break;
    }
    case Op::ror: {
        const std::uint8_t m = operand();
        const std::uint8_t carry_in = (cpu.p & flag::carry) ? 0x80 : 0;
        set_flag(cpu, flag::carry, m & 0x01);
        store(set_nz(cpu, std::uint8_t(m >> 1 | carry_in)));
        break;
    }
    // INC and DEC, like the register forms below, wrap at 8 bits and leave carry alone, so $FF
    // goes to $00 with only Z to show it.
    case Op::inc: store(set_nz(cpu, std::uint8_t(operand() + 1))); break;
    case Op::dec: store(set_nz(cpu, std::uint8_t(operand() - 1))); break;
    case Op::inx: cpu.x = set_nz(cpu, std::uint8_t(cpu.x + 1)); break;
    case Op::iny: cpu.y = set_nz(cpu, std::uint8_t(cpu.y + 1)); break;
    case Op::dex: cpu.x = set_nz(cpu, std::uint8_t(cpu.x - 1)); break;
    case Op::dey: cpu.y = set_nz(cpu, std::uint8_t(cpu.y - 1)); break;
    case Op::tax: cpu.x = set_nz(cpu, cpu.a); break;
    case Op::tay: cpu.y = set_nz(cpu, cpu.a); break;
    case Op::txa: cpu.a = set_nz(cpu, cpu.x); break;
    case Op::tya: cpu.a = set_nz(cpu, cpu.y); break;
    case Op::tsx: cpu.x = set_nz(cpu, cpu.s); break;
    // Unlike the other transfers, TXS sets no flags.
    case Op::txs: cpu.s = cpu.x; break;
    case Op::pha: push(cpu, bus, cpu.a); break;
    // B is set only in the pushed copy; cpu.p is not changed, and PLP drops the bit again.
    case Op::php: push(cpu, bus, cpu.p | flag::brk | flag::unused); break;
    case Op::pla: cpu.a = set_nz(cpu, pull(cpu, bus)); break;
    case Op::plp: cpu.p = std::uint8_t((pull(cpu, bus) & ~flag::brk) | flag::unused); break;
    case Op::clc: set_flag(cpu, flag::carry, false); break;
    case Op::sec: set_flag(cpu, flag::carry, true); break;
    case Op::cli: set_flag(cpu, flag::interrupt, false); break;
    case Op::sei: set_flag(cpu, flag::interrupt, true); break;
    case Op::cld: set_flag(cpu, flag::decimal, false); break;
    case Op::sed: set_flag(cpu, flag::decimal, true); break;
    case Op::clv: set_flag(cpu, flag::overflow, false); break;
    case Op::jmp: cpu.pc = address; break;
    case Op::jsr: {
        // The address pushed is that of the JSR's last byte; RTS adds the one.
        const std::uint16_t last = std::uint16_t(cpu.pc - 1);
        // High byte first, so that the pulls return the low byte first. A JSR at $C000 pushes $C0
        // and $02, and RTS resumes at $C003.
        push(cpu, bus, std::uint8_t(last >> 8));
        push(cpu, bus, std::uint8_t(last));
        cpu.pc = address;
        break;
    }
    case Op::rts: {
        // Pulled in a statement of its own because C++ does not fix the order in which the two
        // sides of | are evaluated.
        const std::uint8_t low = pull(cpu, bus);
        cpu.pc = std::uint16_t((low | pull(cpu, bus) << 8) + 1);
        break;
    }
    case Op::brk: {
        // BRK skips a padding byte and pushes the status with its B bit set.
        const std::uint16_t next = std::uint16_t(cpu.pc + 1);
        push(cpu, bus, std::uint8_t(next >> 8));
        push(cpu, bus, std::uint8_t(next));
        push(cpu, bus, cpu.p | flag::brk | flag::unused);
        // Set after the push, so that the saved status keeps the old flag and RTI restores it.
        set_flag(cpu, flag::interrupt, true);
        cpu.pc = read_word(bus, 0xFFFE);
        break;
    }
    case Op::rti: {
        cpu.p = std::uint8_t((pull(cpu, bus) & ~flag::brk) | flag::unused);
        const std::uint8_t low = pull(cpu, bus);
        // Nothing is added, unlike RTS: BRK pushed the very address at which to resume.
        cpu.pc = std::uint16_t(low | pull(cpu, bus) << 8);
        break;
    }
    case Op::nop: break;
    default: break;  // branches were handled above
    }
    return cycles;
}

}  // namespace c64
