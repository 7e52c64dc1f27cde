// The stand-alone loader of `tapecast -s` recordings, run on the emulated C64: the ROM blocks are
// placed where the ROM's LOAD leaves them, the BASIC line's SYS sets up the Turbo Tape loader, and
// the replacement LOAD reads the Turbo Tape part of the same recording from the datasette.
#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "machine.hpp"
#include "rom_reader.hpp"
#include "run_program.hpp"
#include "tape.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
using c64::EdgeDirection;
using c64::Stop;

constexpr double clock_hz = 985248;
constexpr std::uint16_t sys_address = 0x080D;   // SYS 2061
constexpr std::uint16_t load_vector_target = 0x033C;
constexpr std::uint16_t status = 0x90;          // ST
constexpr std::uint64_t setup_budget = 100'000;  // cycles; the set-up code needs a few thousand

// Program bytes that take every value, different for each seed.
Bytes program_bytes(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    unsigned state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

std::string prg_file(unsigned start, const Bytes& bytes)
{
    std::string prg = {char(start & 0xFF), char(start >> 8)};
    return prg + test_support::bytes_of(bytes);
}

// A tapecast -s recording: its samples, its ROM blocks and where its Turbo Tape part begins.
struct Recording {
    Bytes samples;
    std::vector<test_support::RomBlock> blocks;
    std::size_t turbo_start = 0;
};

void record(const test_support::TempDir& dir, unsigned start, const Bytes& bytes, bool inverted, Recording& out)
{
    test_support::write_file(dir / "prog.prg", prg_file(start, bytes));
    std::vector<std::string> args = {"-s", "-o", "rec.wav", "prog.prg"};
    if (inverted) args.insert(args.begin(), "-i");
    test_support::RunOptions options;
    options.dir = dir.path();
    const test_support::RunResult run = test_support::run_program(TAPECAST_PATH, args, options);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string wav = test_support::read_file(dir / "rec.wav");
    ASSERT_GT(wav.size(), 44u);
    out.samples.assign(wav.begin() + 44, wav.end());
    out.blocks = test_support::read_rom_blocks(out.samples, 0, &out.turbo_start);
    ASSERT_LT(out.turbo_start, out.samples.size());
}

// What the ROM's LOAD leaves behind: the 192-byte header block in the cassette buffer at $033C,
// the data block at the header's start address.
void place_rom_blocks(c64::Machine& machine, const Recording& recording)
{
    ASSERT_EQ(recording.blocks.size(), 4u) << "header, its repeat, data, its repeat";
    const test_support::RomBlock& header = recording.blocks[0];
    const test_support::RomBlock& data = recording.blocks[2];
    for (const auto& block : recording.blocks) {
        EXPECT_TRUE(block.checksum_ok);
        EXPECT_TRUE(block.parity_ok);
    }
    EXPECT_EQ(recording.blocks[1].bytes, header.bytes);
    EXPECT_EQ(recording.blocks[3].bytes, data.bytes);
    ASSERT_EQ(header.bytes.size(), 192u);
    ASSERT_EQ(header.bytes[0], 3) << "a program loaded at its header's address";
    const unsigned start = header.bytes[1] | header.bytes[2] << 8;
    const unsigned end = header.bytes[3] | header.bytes[4] << 8;
    ASSERT_EQ(start, 0x0801u);
    ASSERT_EQ(end - start, data.bytes.size());
    std::copy(header.bytes.begin(), header.bytes.end(), machine.memory.ram.begin() + 0x033C);
    std::copy(data.bytes.begin(), data.bytes.end(), machine.memory.ram.begin() + start);
}

// A C64 that has LOADed and RUN the recording's loader (the RUN being the SYS's JSR).
std::unique_ptr<c64::Machine> machine_after_run(const Recording& recording)
{
    auto machine = std::make_unique<c64::Machine>();
    place_rom_blocks(*machine, recording);
    if (testing::Test::HasFatalFailure()) return nullptr;
    const Stop stop = c64::call(*machine, sys_address, setup_budget);
    EXPECT_EQ(stop, Stop::returned) << c64::stop_name(stop);
    return machine;
}

// The LOAD that BASIC takes from the keyboard buffer: JSR to the vector's target with A = 0, the
// tape playing from sample first of samples. The budget covers the whole tape and two seconds more.
Stop load(c64::Machine& machine, const Bytes& samples, std::size_t first, EdgeDirection direction, double speed)
{
    std::vector<double> edges = c64::tape_edges(samples, first, direction, speed);
    const double length = edges.empty() ? 0 : edges.back();
    c64::insert_tape(machine, std::move(edges));
    machine.cpu.a = 0;
    return c64::call(machine, load_vector_target, std::uint64_t(length + 2 * clock_hz));
}

Bytes memory_range(const c64::Machine& machine, unsigned start, unsigned end)
{
    return Bytes(machine.memory.ram.begin() + start, machine.memory.ram.begin() + end);
}

struct Program {
    const char* name;
    unsigned start;
    std::size_t size;
};

const Program programs[] = {
    {"Basic", 0x0801, 300},    // over the loader's own BASIC line and set-up code
    {"High", 0xC000, 1024},
    {"UnderIo", 0xCF80, 512},  // $D000-$D17F go to the RAM under the I/O area
    {"OneByte", 0x1000, 1},
};

void PrintTo(const Program& program, std::ostream* os)
{
    *os << program.name;
}

std::string polarity_name(bool inverted) { return inverted ? "Inverted" : "Normal"; }

// The edge direction at which a recording of this polarity loads, and the other one.
EdgeDirection matching(bool inverted) { return inverted ? EdgeDirection::falling : EdgeDirection::rising; }
EdgeDirection mismatching(bool inverted) { return inverted ? EdgeDirection::rising : EdgeDirection::falling; }

TEST(C64StandAloneLoader, SysInstallsTheTurboTapeLoader)
{
    test_support::TempDir dir;
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(record(dir, 0x0801, program_bytes(10, 1), false, recording));
    auto machine = machine_after_run(recording);
    ASSERT_TRUE(machine);
    const auto& ram = machine->memory.ram;

    // L, shifted O, RETURN, R, shifted U, RETURN: LOAD and RUN for BASIC to read.
    EXPECT_EQ(memory_range(*machine, 0x0277, 0x027D), (Bytes{0x4C, 0xCF, 0x0D, 0x52, 0xD5, 0x0D}));
    EXPECT_EQ(ram[0xC6], 6);
    EXPECT_EQ(ram[0x0330] | ram[0x0331] << 8, 0x033C) << "LOAD vector";
    // The pieces copied out of the BASIC area, and nothing beyond them.
    EXPECT_EQ(memory_range(*machine, 0x0102, 0x012D), memory_range(*machine, 0x0848, 0x0873));
    EXPECT_EQ(ram[0x012D], 0);
    EXPECT_EQ(memory_range(*machine, 0x033C, 0x0351), memory_range(*machine, 0x0873, 0x0888));
    EXPECT_EQ(memory_range(*machine, 0x0351, 0x03FC),
              Bytes(recording.blocks[0].bytes.begin() + 21, recording.blocks[0].bytes.end()))
        << "the rest of the cassette buffer stays as the ROM loaded it";
    EXPECT_EQ(memory_range(*machine, 0x03FC, 0x0400), memory_range(*machine, 0x0888, 0x088C));
    EXPECT_EQ(ram[0x0400], 0);
}

class LoadsOnC64 : public testing::TestWithParam<std::tuple<Program, bool>> {
protected:
    void SetUp() override
    {
        const auto& [program, inverted] = GetParam();
        bytes_ = program_bytes(program.size, program.start);
        ASSERT_NO_FATAL_FAILURE(record(dir_, program.start, bytes_, inverted, recording_));
    }

    test_support::TempDir dir_;
    Bytes bytes_;
    Recording recording_;
};

TEST_P(LoadsOnC64, ProgramLandsByteForByte)
{
    const auto& [program, inverted] = GetParam();
    const unsigned end = program.start + unsigned(program.size);
    auto machine = machine_after_run(recording_);
    ASSERT_TRUE(machine);
    machine->memory.ram[end] = 0xA5;  // must stay: the loader stops at the end address
    const Stop stop = load(*machine, recording_.samples, recording_.turbo_start, matching(inverted), 1.0);
    ASSERT_EQ(stop, Stop::load_ended) << c64::stop_name(stop) << " at $" << std::hex << machine->cpu.pc;
    EXPECT_EQ(machine->memory.ram[status], 0);
    EXPECT_EQ(machine->cpu.x | machine->cpu.y << 8, end);
    EXPECT_FALSE(machine->cpu.p & c64::flag::carry);
    EXPECT_EQ(memory_range(*machine, program.start, end), bytes_);
    EXPECT_EQ(machine->memory.ram[end], 0xA5);
    EXPECT_EQ(machine->memory.port_data & 0x07, 7) << "ROMs and I/O back in";

    // tapegrab takes the same bytes from the same recording.
    std::vector<std::string> args = {"rec.wav"};
    if (inverted) args.insert(args.begin(), "-i");
    test_support::RunOptions options;
    options.dir = dir_.path();
    options.input = "LOADED\n";
    const test_support::RunResult run = test_support::run_program(TAPEGRAB_PATH, args, options);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(test_support::read_file(dir_ / "LOADED.prg"),
              prg_file(program.start, memory_range(*machine, program.start, end)));
}

TEST_P(LoadsOnC64, OtherEdgeDirectionLoadsNothing)
{
    const auto& [program, inverted] = GetParam();
    const unsigned end = program.start + unsigned(program.size);
    auto machine = machine_after_run(recording_);
    ASSERT_TRUE(machine);
    const Stop stop = load(*machine, recording_.samples, recording_.turbo_start, mismatching(inverted), 1.0);
    const bool loaded = stop == Stop::load_ended && machine->memory.ram[status] == 0 &&
                        memory_range(*machine, program.start, end) == bytes_;
    EXPECT_FALSE(loaded) << c64::stop_name(stop);
}

// Variations of one normal recording, read at rising edges, each from a freshly set-up C64.
class C64LoaderVariants : public testing::Test {
protected:
    static constexpr unsigned start = 0x0801;

    void SetUp() override
    {
        bytes_ = program_bytes(200, 7);
        ASSERT_NO_FATAL_FAILURE(record(dir_, start, bytes_, false, recording_));
    }

    struct Run {
        std::unique_ptr<c64::Machine> machine;  // null when the set-up failed
        Stop stop = Stop::out_of_cycles;
    };

    // Sets up a fresh C64 from the recording's loader and loads from tape[turbo_start...].
    Run load_from(const Bytes& tape, double speed)
    {
        Run run{machine_after_run(recording_)};
        if (run.machine) run.stop = load(*run.machine, tape, recording_.turbo_start, EdgeDirection::rising, speed);
        return run;
    }

    bool own_program_loaded(const Run& run)
    {
        return run.machine && run.stop == Stop::load_ended && run.machine->memory.ram[status] == 0 &&
               memory_range(*run.machine, start, start + unsigned(bytes_.size())) == bytes_;
    }

    bool loads_at(double speed) { return own_program_loaded(load_from(recording_.samples, speed)); }

    test_support::TempDir dir_;
    Bytes bytes_;
    Recording recording_;
};

TEST_F(C64LoaderVariants, CorruptedDataByteGivesStatus255)
{
    // Find program byte 10 in the recording from the layout of a Turbo Tape file, check that its
    // eight pulses are there, and put the pulses of another byte in their place.
    const test_support::TurboFile file = test_support::make_file("", start, bytes_);
    const std::size_t at =
        recording_.turbo_start + test_support::sample_count(test_support::file_bytes(file),
                                                            test_support::data_byte_index(file, 10));
    const Bytes original = test_support::bits_to_samples(test_support::bytes_to_bits({bytes_[10]}));
    const Bytes changed =
        test_support::bits_to_samples(test_support::bytes_to_bits({static_cast<unsigned char>(bytes_[10] ^ 0x01)}));
    ASSERT_EQ(Bytes(recording_.samples.begin() + at, recording_.samples.begin() + at + original.size()), original);
    Bytes tape(recording_.samples.begin(), recording_.samples.begin() + at);
    tape.insert(tape.end(), changed.begin(), changed.end());
    tape.insert(tape.end(), recording_.samples.begin() + at + original.size(), recording_.samples.end());

    const Run run = load_from(tape, 1.0);
    ASSERT_TRUE(run.machine);
    ASSERT_EQ(run.stop, Stop::load_ended) << c64::stop_name(run.stop);
    EXPECT_EQ(run.machine->memory.ram[status], 255);
    Bytes expected = bytes_;
    expected[10] ^= 0x01;
    EXPECT_EQ(memory_range(*run.machine, start, start + unsigned(bytes_.size())), expected)
        << "the bytes stay in memory";
}

// A Turbo Tape file of another header type in front of the recording's own: type 3 is passed over
// (its data must not arrive at $2000), type 2 is loaded like a type 1.
TEST_F(C64LoaderVariants, HeaderTypeDecidesWhatLoads)
{
    const Bytes other = program_bytes(64, 99);
    for (const unsigned char type : {3, 2}) {
        SCOPED_TRACE(testing::Message() << "header type " << int(type));
        test_support::TurboFile front = test_support::make_file("OTHER", 0x2000, other);
        front.header_type = type;
        Bytes tape(recording_.samples.begin(), recording_.samples.begin() + recording_.turbo_start);
        const Bytes front_samples = test_support::recording_samples({front});
        const Bytes pause = test_support::silence(1.0);
        tape.insert(tape.end(), front_samples.begin(), front_samples.end());
        tape.insert(tape.end(), pause.begin(), pause.end());
        tape.insert(tape.end(), recording_.samples.begin() + recording_.turbo_start, recording_.samples.end());

        const Run run = load_from(tape, 1.0);
        ASSERT_TRUE(run.machine);
        ASSERT_EQ(run.stop, Stop::load_ended) << c64::stop_name(run.stop);
        EXPECT_EQ(run.machine->memory.ram[status], 0);
        EXPECT_EQ(memory_range(*run.machine, 0x2000, 0x2040) == other, type == 2);
        EXPECT_EQ(own_program_loaded(run), type == 3);
    }
}

// Steps out from the nominal speed in hundredths until a load fails, both ways.
TEST_F(C64LoaderVariants, ToleratesTapeSpeedErrors)
{
    ASSERT_TRUE(loads_at(1.0));
    int low = 100, high = 100;
    while (low > 50 && loads_at((low - 1) / 100.0)) --low;
    while (high < 200 && loads_at((high + 1) / 100.0)) ++high;
    std::cout << std::fixed << std::setprecision(2) << "loads at tape speeds " << low / 100.0 << " to "
              << high / 100.0 << std::endl;
    EXPECT_LE(low, 95);
    EXPECT_GE(high, 105);
    EXPECT_GT(low, 50) << "a tape at half speed cannot load";
    EXPECT_LT(high, 200) << "a tape at double speed cannot load";
}

INSTANTIATE_TEST_SUITE_P(Programs, LoadsOnC64, testing::Combine(testing::ValuesIn(programs), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    polarity_name(std::get<1>(info.param));
                         });

}  // namespace
