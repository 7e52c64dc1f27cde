#include <gtest/gtest.h>

#include <vector>

#include "cia.hpp"
#include "machine.hpp"
#include "tape.hpp"
#include "turbo_tape_generator.hpp"

namespace {

TEST(C64Memory, ProcessorPortSwitchesIoAndRam)
{
    struct Case {
        std::uint8_t direction, port;
        bool io;
    };
    const Case cases[] = {
        {0x2F, 0x37, true},  {0x2F, 0x07, true},  {0x2F, 0x05, true},  {0x2F, 0x04, false},
        {0x2F, 0x03, false}, {0x2F, 0x00, false}, {0x00, 0x00, true},  // inputs are pulled up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << int(c.direction) << " port " << int(c.port));
        c64::Machine machine;
        machine.write(0x00, c.direction);
        machine.write(0x01, c.port);
        EXPECT_EQ(c64::io_visible(machine.memory), c.io);
    }
}

TEST(C64Memory, StoresUnderTheIoAreaWithPort4)
{
    auto machine = std::make_unique<c64::Machine>();
    machine->write(0x01, 0x07);
    machine->write(0xD020, 0x0E);  // border colour: I/O
    machine->write(0x01, 0x04);
    EXPECT_EQ(machine->read(0xD020), 0x00);  // RAM underneath was not touched
    machine->write(0xD020, 0x5A);
    machine->write(0xDC0D, 0xA5);  // RAM, not CIA 1
    EXPECT_EQ(machine->read(0xD020), 0x5A);
    machine->write(0x01, 0x07);
    EXPECT_EQ(machine->read(0xD020), 0x0E);
    EXPECT_EQ(machine->cia1.interrupt_mask, 0);
    EXPECT_EQ(machine->memory.ram[0xD020], 0x5A);
    EXPECT_EQ(machine->memory.ram[0xDC0D], 0xA5);
    EXPECT_EQ(machine->read(0x01) & 0x17, 0x07);  // the cassette switch reads 0: PLAY is down
}

TEST(C64Cia, TimerBOneShotUnderflowsAfterLatchPlusOneCycles)
{
    c64::Cia cia;
    cia_write(cia, 0x06, 0x07, 100);
    cia_write(cia, 0x07, 0x01, 101);
    cia_write(cia, 0x0F, 0x19, 1000);  // start, one-shot, force load
    EXPECT_EQ(cia_read(cia, 0x06, 1010), (0x0107 - 10) & 0xFF);
    EXPECT_EQ(cia_read(cia, 0x0D, 1263) & c64::cia_flag::timer_b, 0);  // counter at 0, not yet under
    EXPECT_EQ(cia_read(cia, 0x0D, 1264) & c64::cia_flag::timer_b, c64::cia_flag::timer_b);
    EXPECT_EQ(cia_read(cia, 0x0D, 1265), 0) << "reading clears the flags";
    // One-shot: stopped with the latch reloaded, no further underflow.
    EXPECT_EQ(cia_read(cia, 0x0F, 5000) & c64::timer_control::start, 0);
    EXPECT_EQ(cia_read(cia, 0x07, 5000), 0x01);
    EXPECT_EQ(cia_read(cia, 0x06, 5000), 0x07);
    EXPECT_EQ(cia_read(cia, 0x0D, 5000), 0);
    // A force load restarts it from the latch.
    cia_write(cia, 0x0F, 0x19, 6000);
    EXPECT_EQ(cia_read(cia, 0x0D, 6264) & c64::cia_flag::timer_b, c64::cia_flag::timer_b);
}

TEST(C64Cia, TimerBContinuousReloadsAndCountsOn)
{
    c64::Cia cia;
    cia_write(cia, 0x06, 9, 0);
    cia_write(cia, 0x07, 0, 0);     // stopped: the counter takes the latch
    cia_write(cia, 0x0F, 0x01, 0);  // start, continuous
    EXPECT_EQ(cia_read(cia, 0x06, 9), 0);
    EXPECT_EQ(cia_read(cia, 0x0D, 9), 0);
    EXPECT_EQ(cia_read(cia, 0x0D, 10), c64::cia_flag::timer_b);
    EXPECT_EQ(cia_read(cia, 0x06, 14), 9 - 4);
    EXPECT_EQ(cia_read(cia, 0x06, 10 + 10 * 5 + 2), 9 - 2);  // five more periods of 10 cycles
    EXPECT_EQ(cia_read(cia, 0x0F, 100) & c64::timer_control::start, c64::timer_control::start);
}

TEST(C64Cia, InterruptControlReportsFlagEdgesAndMask)
{
    c64::Cia cia;
    cia_flag_edge(cia);
    EXPECT_EQ(cia_read(cia, 0x0D, 0), c64::cia_flag::flag_pin);
    EXPECT_EQ(cia_read(cia, 0x0D, 0), 0);
    cia_write(cia, 0x0D, 0x90, 0);  // enable FLAG
    cia_flag_edge(cia);
    EXPECT_EQ(cia_read(cia, 0x0D, 0), c64::cia_flag::any | c64::cia_flag::flag_pin);
    cia_write(cia, 0x0D, 0x10, 0);  // disable it again
    cia_flag_edge(cia);
    EXPECT_EQ(cia_read(cia, 0x0D, 0), c64::cia_flag::flag_pin);
}

// The pulses 1, 0, 1, 1. At the pulse boundaries the crossings lie between the last sample of one
// pulse and the first of the next (105 -> 161 meets 128 at 23/56); in the middles they are the
// samples of exactly 128, where a short pulse beside a long one measures 12 samples either way.
TEST(C64Tape, EdgesFallOnTheChosenCrossings)
{
    constexpr double cycles_per_sample = 985248.0 / 44100.0;
    const std::vector<double> boundaries = {14 + 23.0 / 56, 23 + 33.0 / 56, 38.5};
    const std::vector<double> middles = {7, 19, 31, 46};
    struct Case {
        const char* what;
        bool inverted;
        c64::EdgeDirection direction;
        double speed;
        const std::vector<double>& positions;  // in samples
    };
    const Case cases[] = {
        {"normal, rising", false, c64::EdgeDirection::rising, 1.0, boundaries},
        {"normal, falling", false, c64::EdgeDirection::falling, 1.0, middles},
        {"inverted, falling", true, c64::EdgeDirection::falling, 1.0, boundaries},
        {"inverted, rising", true, c64::EdgeDirection::rising, 1.0, middles},
        {"normal, rising, fast tape", false, c64::EdgeDirection::rising, 1.25, boundaries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> samples = test_support::bits_to_samples({1, 0, 1, 1}, c.inverted);
        samples.insert(samples.begin(), 5, 128);  // silence in front makes no edge
        const std::vector<double> edges = c64::tape_edges(samples, 5, c.direction, c.speed);
        ASSERT_EQ(edges.size(), c.positions.size());
        for (std::size_t i = 0; i < edges.size(); ++i)
            EXPECT_NEAR(edges[i], c.positions[i] * cycles_per_sample / c.speed, 1e-6) << "edge " << i;
    }
}

// The edges reach CIA 1 as the clock passes them, and the traps stand in for the ROM.
TEST(C64Machine, TapeDrivesFlagAndTrapsReturn)
{
    auto machine = std::make_unique<c64::Machine>();
    // $C000: JSR $F817; LDA #$10; BIT $DC0D; BEQ *-3; JMP $F5A9
    const std::uint8_t code[] = {0x20, 0x17, 0xF8, 0xA9, 0x10, 0x2C, 0x0D, 0xDC, 0xF0, 0xFB, 0x4C, 0xA9, 0xF5};
    std::copy(std::begin(code), std::end(code), machine->memory.ram.begin() + 0xC000);
    machine->memory.ram[0xAE] = 0x34, machine->memory.ram[0xAF] = 0x12;
    machine->cpu.p |= c64::flag::carry;
    c64::insert_tape(*machine, {5000.0});
    EXPECT_EQ(c64::call(*machine, 0xC000, 4000), c64::Stop::out_of_cycles);
    EXPECT_EQ(c64::edges_played(*machine), 0u);
    EXPECT_EQ(c64::call(*machine, machine->cpu.pc, 4000), c64::Stop::load_ended);
    EXPECT_EQ(c64::edges_played(*machine), 1u);
    EXPECT_GE(machine->cpu.cycles, 5000u);
    EXPECT_LT(machine->cpu.cycles, 5000u + 15);
    EXPECT_EQ(machine->cpu.x, 0x34);
    EXPECT_EQ(machine->cpu.y, 0x12);
    EXPECT_FALSE(machine->cpu.p & c64::flag::carry);

    machine->memory.ram[0xC100] = 0x60;  // RTS
    EXPECT_EQ(c64::call(*machine, 0xC100, 100), c64::Stop::returned);
    machine->memory.ram[0xC200] = 0x02;
    EXPECT_EQ(c64::call(*machine, 0xC200, 100), c64::Stop::undocumented_opcode);
}

}  // namespace
