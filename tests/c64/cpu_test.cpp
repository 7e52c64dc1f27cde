/*
 * Checks the 6502 core one instruction at a time against a flat RAM bus: cycle counts, address
 * wrap-around, decimal arithmetic and the refusal of undocumented opcodes. The tests share one
 * pattern: write machine code into a fresh memory, point pc at it, call step() and compare
 * registers, RAM or cycles. The last test instead runs a complete conformance image, when one is
 * present, until the processor stops moving.
 */
#include "cpu.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "run_program.hpp"

namespace {

// 64 KiB of RAM and nothing else.
struct FlatMemory : c64::Bus {
    // Starts zeroed, which the timing cases rely on: RTS pulls $0000 and goes to $0001, BRK takes
    // its vector from zeros and goes to $0000, and both so leave the code under test.
    std::array<std::uint8_t, 65536> ram{};
    std::uint8_t read(std::uint16_t address) override { return ram[address]; }
    void write(std::uint16_t address, std::uint8_t value) override { ram[address] = value; }
};

struct TimingCase {
    const char* what;
    // $12F0 lies near the end of its page: after a two-byte load and a branch pc is $12F4, so +$10
    // crosses into page $13 while -$80 stays in page $12.
    std::vector<std::uint8_t> code;  // placed at $12F0
    std::uint8_t x, y;
    int cycles;
};

// The penalties the conformance image does not look at: page crossings and taken branches.
TEST(C64Cpu, CountsCyclesWithPageAndBranchPenalties)
{
    const TimingCase cases[] = {
        {"LDA abs,X same page", {0xBD, 0x00, 0x20}, 0xFF, 0, 4},
        {"LDA abs,X crossing", {0xBD, 0x01, 0x20}, 0xFF, 0, 5},
        {"LDX abs,Y crossing", {0xBE, 0xFF, 0x20}, 0, 0x01, 5},
        {"CMP abs,Y crossing", {0xD9, 0x80, 0x20}, 0, 0x80, 5},
        {"STA abs,X crossing", {0x9D, 0x01, 0x20}, 0xFF, 0, 5},
        {"STA abs,X same page", {0x9D, 0x00, 0x20}, 0x01, 0, 5},
        {"INC abs,X crossing", {0xFE, 0x01, 0x20}, 0xFF, 0, 7},
        {"LDA (zp),Y same page", {0xB1, 0x40}, 0, 0x0F, 5},   // pointer $2010
        {"LDA (zp),Y crossing", {0xB1, 0x40}, 0, 0xF0, 6},
        {"STA (zp),Y crossing", {0x91, 0x40}, 0, 0xF0, 6},
        {"LDA zp,X", {0xB5, 0x40}, 0xF0, 0, 4},
        {"LDA (zp,X)", {0xA1, 0x30}, 0x10, 0, 6},
        {"BNE not taken", {0xA2, 0x00, 0xD0, 0x02}, 0, 0, 2 + 2},   // LDX #0 first sets Z
        {"BNE taken", {0xA2, 0x01, 0xD0, 0x02}, 0, 0, 2 + 3},      // $12F4 + 2, same page
        {"BNE taken across", {0xA2, 0x01, 0xD0, 0x10}, 0, 0, 2 + 4},  // to $1304
        {"BEQ taken backward", {0xA2, 0x00, 0xF0, 0x80}, 0, 0, 2 + 3},  // to $1274, same page
        {"JSR", {0x20, 0x00, 0x30}, 0, 0, 6},
        {"JMP (ind)", {0x6C, 0x40, 0x00}, 0, 0, 5},
        {"PLA", {0x68}, 0, 0, 4},
        {"RTS", {0x60}, 0, 0, 6},
        {"BRK", {0x00}, 0, 0, 7},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.what);
        FlatMemory memory;
        std::copy(c.code.begin(), c.code.end(), memory.ram.begin() + 0x12F0);
        // Serves (zp),Y directly, LDA ($30,X) with X = $10 because $30 + $10 = $40, and JMP
        // ($0040).
        memory.ram[0x40] = 0x10, memory.ram[0x41] = 0x20;  // pointer $2010
        c64::Cpu cpu;
        cpu.pc = 0x12F0, cpu.x = c.x, cpu.y = c.y;
        int cycles = 0;
        // Runs until pc leaves the code, by falling off its end or by jumping away, so a jump's
        // target is never executed.
        while (cpu.pc >= 0x12F0 && cpu.pc < 0x12F0 + c.code.size()) {
            const int n = c64::step(cpu, memory);
            // An undocumented opcode leaves pc where it is; without this check the loop would not
            // end.
            ASSERT_NE(n, 0);
            cycles += n;
        }
        EXPECT_EQ(cycles, c.cycles);
        // The clock started at 0, so it must agree with the sum of the returned counts, branch
        // penalties included.
        EXPECT_EQ(cpu.cycles, std::uint64_t(c.cycles));
    }
}

TEST(C64Cpu, WrapsZeroPageAndIndirectJumpPointers)
{
    FlatMemory memory;
    // LDA $F0,X with X = $20 reads $0010, not $0110; LDA ($FF),Y takes its pointer from $FF and $00.
    memory.ram[0x0010] = 0x5A, memory.ram[0x0110] = 0xA5;
    // The pointer is $3000, and Y = 1 makes it $3001. A high byte taken from $0100 would be 0 and
    // miss the $77.
    memory.ram[0x00FF] = 0x00, memory.ram[0x0000] = 0x30, memory.ram[0x3001] = 0x77;
    // JMP ($12FF) takes the high byte from $1200.
    memory.ram[0x12FF] = 0x00, memory.ram[0x1200] = 0x40, memory.ram[0x1300] = 0x50;
    // LDA $F0,X; STA $80; LDA ($FF),Y; STA $81; JMP ($12FF): five instructions, one for each step
    // below. The stores keep both loaded values for the checks.
    const std::uint8_t code[] = {0xB5, 0xF0, 0x85, 0x80, 0xB1, 0xFF, 0x85, 0x81, 0x6C, 0xFF, 0x12};
    std::copy(std::begin(code), std::end(code), memory.ram.begin() + 0x0200);
    c64::Cpu cpu;
    cpu.pc = 0x0200, cpu.x = 0x20, cpu.y = 0x01;
    for (int i = 0; i < 5; ++i) ASSERT_NE(c64::step(cpu, memory), 0);
    EXPECT_EQ(memory.ram[0x80], 0x5A);
    EXPECT_EQ(memory.ram[0x81], 0x77);
    // Without the wrap the high byte would come from $1300 and the jump would go to $5000.
    EXPECT_EQ(cpu.pc, 0x4000);
}

struct DecimalCase {
    const char* what;
    std::uint8_t opcode;  // ADC # or SBC #
    std::uint8_t a, operand;
    // For SBC a set carry means no borrow: 40-13 gives 27 with it, while 32-02 with it clear gives
    // 29.
    bool carry_in;
    std::uint8_t result;
    bool carry, zero;
};

// Decimal results and the NMOS quirk that Z follows the binary sum of ADC.
TEST(C64Cpu, AddsAndSubtractsInDecimalMode)
{
    const DecimalCase cases[] = {
        {"58+46+1", 0x69, 0x58, 0x46, true, 0x05, true, false},
        {"99+01: Z from the binary sum $9A", 0x69, 0x99, 0x01, false, 0x00, true, false},
        {"40-13", 0xE9, 0x40, 0x13, true, 0x27, true, false},
        {"32-02 with borrow", 0xE9, 0x32, 0x02, false, 0x29, true, false},
        {"12-21 wraps", 0xE9, 0x12, 0x21, true, 0x91, false, false},
    };
    for (const DecimalCase& c : cases) {
        SCOPED_TRACE(c.what);
        FlatMemory memory;
        memory.ram[0x0200] = c.opcode, memory.ram[0x0201] = c.operand;
        c64::Cpu cpu;
        cpu.pc = 0x0200, cpu.a = c.a;
        // Or-ing keeps the flags the processor starts with and adds only decimal mode and the
        // wanted carry.
        cpu.p |= c64::flag::decimal | (c.carry_in ? c64::flag::carry : 0);
        ASSERT_EQ(c64::step(cpu, memory), 2);
        EXPECT_EQ(cpu.a, c.result);
        EXPECT_EQ(bool(cpu.p & c64::flag::carry), c.carry);
        EXPECT_EQ(bool(cpu.p & c64::flag::zero), c.zero);
    }
}

TEST(C64Cpu, StopsAtAnUndocumentedOpcode)
{
    FlatMemory memory;
    memory.ram[0x0200] = 0x02;  // a JAM on the NMOS part
    c64::Cpu cpu;
    cpu.pc = 0x0200;
    EXPECT_EQ(c64::step(cpu, memory), 0);
    // pc must still point at the opcode, so that a caller can report where the run stopped.
    EXPECT_EQ(cpu.pc, 0x0200);
    EXPECT_STREQ(c64::mnemonic(0x02), "???");
    EXPECT_STREQ(c64::mnemonic(0xEA), "NOP");
}

TEST(C64Cpu, PassesTheFunctionalTestImage)
{
    const std::filesystem::path image = SHARED_DATA_DIR "/cpu6502/6502_functional_test.bin";
    // The image is optional test data: a checkout without it skips this test instead of failing.
    if (!std::filesystem::exists(image)) GTEST_SKIP() << "no conformance image at " << image;
    const std::string bytes = test_support::read_file(image);
    // The image has to fill the address space exactly, since the copy below has no bounds check of
    // its own.
    ASSERT_EQ(bytes.size(), 65536u);

    FlatMemory memory;
    std::copy(bytes.begin(), bytes.end(), memory.ram.begin());
    c64::Cpu cpu;
    cpu.pc = 0x0400;
    // The image ends every test, failed or passed, in an instruction that jumps to itself.
    std::uint16_t before = 0;
    // An instruction that leaves pc unchanged is the end of the run, so before is taken ahead of
    // every step.
    do {
        before = cpu.pc;
        ASSERT_NE(c64::step(cpu, memory), 0) << "undocumented opcode at " << std::hex << cpu.pc;
        // Catches a loop of several instructions, which the pc comparison would never notice.
        ASSERT_LT(cpu.cycles, 200'000'000u) << "no end reached";
    } while (cpu.pc != before);
    // $3469 is the trap for success; at any other address, the message names the place and the
    // opcode there.
    EXPECT_EQ(cpu.pc, 0x3469) << std::hex << "trapped at $" << cpu.pc << ", a $" << int(memory.ram[cpu.pc])
                              << " (" << c64::mnemonic(memory.ram[cpu.pc]) << ")";
}

}  // namespace
