// tapecast -r recordings as the emulated C64's cassette port delivers them: the time from one
// edge of the read line to the next is a pulse, and the ROM's tape routine sorts pulses into
// short, medium and long by fixed boundaries between the nominal lengths. Every pulse must lie
// clearly on one side of each boundary, and the pulses, read as the ROM reads them, must give the
// file's blocks with the ROM's leaders. (The machine has no Kernal ROM to run LOAD with.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "tape.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
using c64::EdgeDirection;

// Where the ROM routine's boundaries lie, in cycles: between short and medium at the TAP byte $36,
// between medium and long at $4B, between the nominal lengths $30, $42 and $56.
constexpr double short_medium_boundary = 0x36 * 8;
constexpr double medium_long_boundary = 0x4B * 8;
// An interval this long holds no pulse of the format: the silence between two programs.
constexpr double longest_pulse = 1000;
// How far a pulse must stay from a boundary to classify unambiguously: a third of the distance
// between the nominal short and medium pulses (384 and 528 cycles).
constexpr double least_margin = (0x42 - 0x30) * 8 / 3.0;

// The ROM's leaders, in short pulses: before a file's header, before its data block, before each
// repeat.
constexpr std::size_t header_leader = 0x6A00;
constexpr std::size_t data_leader = 0x1500;
constexpr std::size_t repeat_leader = 0x4F;
// A trailer follows each block pair; the ROM's is short.
constexpr std::size_t longest_trailer = 255;

enum class Kind { short_pulse, medium_pulse, long_pulse, silence, ambiguous };

Kind classify(double cycles)
{
    for (double boundary : {short_medium_boundary, medium_long_boundary})
        if (std::abs(cycles - boundary) < least_margin) return Kind::ambiguous;
    if (cycles < short_medium_boundary) return Kind::short_pulse;
    if (cycles < medium_long_boundary) return Kind::medium_pulse;
    return cycles < longest_pulse ? Kind::long_pulse : Kind::silence;
}

// The pulses at the port: the time between successive edges of the read line.
std::vector<double> port_pulses(const Bytes& samples, EdgeDirection direction)
{
    const std::vector<double> edges = c64::tape_edges(samples, 0, direction, 1.0);
    std::vector<double> pulses;
    for (std::size_t i = 1; i < edges.size(); ++i) pulses.push_back(edges[i] - edges[i - 1]);
    return pulses;
}

// One copy of a block as read at the port, with the run of short pulses in front of it.
struct PortCopy {
    std::size_t shorts_before = 0;
    bool after_silence = false;  // the silence between two programs lies before those short pulses
    Bytes bytes;                 // countdown, block and checkbyte
    bool parity_ok = true;       // every check bit made the count of ones odd
};

struct PortReading {
    std::vector<PortCopy> copies;
    std::size_t shorts_after = 0;  // the trailer after the last copy
    std::string failure;           // where the pulses left the format; empty when they never did
};

// Reads the pulses as the ROM does: leaders of short pulses; in front of every byte the new-data
// marker (long, medium), then nine bit pairs (short-medium 0, medium-short 1) from bit 0 up, the
// last the check bit; after a block's last byte the end-of-data marker (long, short).
PortReading read_port(const std::vector<Kind>& kinds)
{
    PortReading reading;
    std::size_t at = 0;
    auto take = [&](Kind kind) {
        if (at >= kinds.size() || kinds[at] != kind) return false;
        ++at;
        return true;
    };
    auto fail = [&](const std::string& what) {
        reading.failure = what + " at pulse " + std::to_string(at);
        return reading;
    };
    bool after_silence = false;
    for (;;) {
        std::size_t shorts = 0;
        while (take(Kind::short_pulse)) ++shorts;
        if (at == kinds.size()) {
            reading.shorts_after = shorts;
            return reading;
        }
        if (take(Kind::silence)) {
            if (shorts == 0 && !reading.copies.empty()) return fail("silence right after a block");
            after_silence = true;
            continue;
        }
        PortCopy copy{shorts, after_silence, {}, true};
        after_silence = false;
        if (!(take(Kind::long_pulse) && take(Kind::medium_pulse))) return fail("no new-data marker after a leader");
        for (;;) {
            unsigned value = 0, ones = 0;
            for (int bit = 0; bit < 9; ++bit) {
                bool one;
                if (take(Kind::short_pulse) && take(Kind::medium_pulse))
                    one = false;
                else if (take(Kind::medium_pulse) && take(Kind::short_pulse))
                    one = true;
                else
                    return fail("no bit pair");
                ones += one;
                if (one && bit < 8) value |= 1u << bit;
            }
            copy.bytes.push_back(static_cast<unsigned char>(value));
            copy.parity_ok = copy.parity_ok && ones % 2 == 1;
            if (!take(Kind::long_pulse)) return fail("no marker after a byte");
            if (take(Kind::short_pulse)) break;  // the end-of-data marker
            if (!take(Kind::medium_pulse)) return fail("neither marker after a byte");
        }
        reading.copies.push_back(std::move(copy));
    }
}

// One copy as the ROM writes it: the countdown, the block, the XOR of the block.
Bytes copy_bytes(unsigned char countdown_start, const Bytes& block)
{
    Bytes bytes;
    for (int k = 0; k < 9; ++k) bytes.push_back(static_cast<unsigned char>(countdown_start - k));
    bytes.insert(bytes.end(), block.begin(), block.end());
    unsigned char x = 0;
    for (unsigned char b : block) x ^= b;
    bytes.push_back(x);
    return bytes;
}

struct Program {
    unsigned start;
    Bytes data;
    std::string name;  // the file's name, which -N puts on the tape upper-cased
    unsigned char type;
};

// The header block: type, start, end (exclusive), 16 name bytes padded with spaces, 171 spaces.
Bytes header_block(const Program& program)
{
    const unsigned end = program.start + unsigned(program.data.size());
    Bytes block(192, ' ');
    block[0] = program.type;
    block[1] = program.start & 0xFF;
    block[2] = program.start >> 8;
    block[3] = end & 0xFF;
    block[4] = end >> 8;
    for (std::size_t i = 0; i < program.name.size(); ++i) block[5 + i] = static_cast<unsigned char>(std::toupper(program.name[i]));
    return block;
}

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

// A relocatable BASIC program and one loaded at its own address, recorded by tapecast -r -N.
const Program programs[] = {
    {0x0801, program_bytes(300, 1), "basic", 1},
    {0xC000, program_bytes(1, 2), "high", 3},
};

Bytes record(const test_support::TempDir& dir, bool inverted)
{
    std::vector<std::string> args = {"-r", "-N", "-o", "rec.wav"};
    if (inverted) args.insert(args.begin(), "-i");
    for (const Program& p : programs) {
        std::string file = {char(p.start & 0xFF), char(p.start >> 8)};
        test_support::write_file(dir / (p.name + ".prg"), file + test_support::bytes_of(p.data));
        args.push_back(p.name + ".prg");
    }
    test_support::RunOptions options;
    options.dir = dir.path();
    const test_support::RunResult run = test_support::run_program(TAPECAST_PATH, args, options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string wav = test_support::read_file(dir / "rec.wav");
    return wav.size() > 44 ? Bytes(wav.begin() + 44, wav.end()) : Bytes{};
}

class RomAtThePort : public testing::TestWithParam<bool> {};

TEST_P(RomAtThePort, EveryPulseClassifiesAndTheBlocksReadBack)
{
    const bool inverted = GetParam();
    test_support::TempDir dir;
    const Bytes samples = record(dir, inverted);
    ASSERT_FALSE(samples.empty());
    // A normal recording is read at its rising crossings, an inverted one at its falling ones.
    const std::vector<double> pulses = port_pulses(samples, inverted ? EdgeDirection::falling : EdgeDirection::rising);

    std::vector<Kind> kinds;
    double shortest[3] = {1e9, 1e9, 1e9}, longest[3] = {0, 0, 0}, margin = 1e9;
    for (double p : pulses) {
        const Kind kind = classify(p);
        ASSERT_NE(kind, Kind::ambiguous) << p << " cycles, pulse " << kinds.size();
        kinds.push_back(kind);
        if (kind == Kind::silence) continue;
        const int k = static_cast<int>(kind);
        shortest[k] = std::min(shortest[k], p);
        longest[k] = std::max(longest[k], p);
        margin = std::min({margin, std::abs(p - short_medium_boundary), std::abs(p - medium_long_boundary)});
    }
    std::cout << "pulses at the port, in cycles: short " << shortest[0] << " to " << longest[0] << ", medium "
              << shortest[1] << " to " << longest[1] << ", long " << shortest[2] << " to " << longest[2]
              << "; boundaries " << short_medium_boundary << " and " << medium_long_boundary
              << ", the nearest pulse " << margin << " from one" << std::endl;

    const PortReading reading = read_port(kinds);
    ASSERT_EQ(reading.failure, "");
    ASSERT_EQ(reading.copies.size(), 4 * std::size(programs)) << "header, its repeat, data, its repeat, per program";
    for (std::size_t p = 0; p < std::size(programs); ++p) {
        SCOPED_TRACE(programs[p].name);
        const PortCopy* copy = &reading.copies[4 * p];
        const Bytes header = header_block(programs[p]);
        const Bytes expected[4] = {copy_bytes(0x89, header), copy_bytes(0x09, header),
                                   copy_bytes(0x89, programs[p].data), copy_bytes(0x09, programs[p].data)};
        for (int c = 0; c < 4; ++c) {
            EXPECT_TRUE(copy[c].bytes == expected[c]) << "copy " << c;
            EXPECT_TRUE(copy[c].parity_ok) << "copy " << c;
        }
        // The port cannot time the recording's first pulse: no edge opens it.
        EXPECT_EQ(copy[0].shorts_before, p == 0 ? header_leader - 1 : header_leader);
        EXPECT_EQ(copy[0].after_silence, p != 0) << "one second of silence between two programs";
        EXPECT_EQ(copy[1].shorts_before, repeat_leader);
        EXPECT_GT(copy[2].shorts_before, data_leader) << "the header's trailer, then the data block's leader";
        EXPECT_LE(copy[2].shorts_before, data_leader + longest_trailer);
        EXPECT_EQ(copy[3].shorts_before, repeat_leader);
        EXPECT_FALSE(copy[1].after_silence || copy[2].after_silence || copy[3].after_silence);
    }
    // The trailer after the last block; the port cannot time its last pulse either.
    EXPECT_GT(reading.shorts_after, 0u);
    EXPECT_LT(reading.shorts_after, longest_trailer);
}

// Read at the other crossing, the port times pulses from the middle of one to the middle of the
// next: a short and a medium one give a length near the boundary between them. That is why the
// polarity must match the player's wiring (-i).
TEST_P(RomAtThePort, OtherEdgeDirectionIsAmbiguous)
{
    const bool inverted = GetParam();
    test_support::TempDir dir;
    const Bytes samples = record(dir, inverted);
    ASSERT_FALSE(samples.empty());
    const std::vector<double> pulses = port_pulses(samples, inverted ? EdgeDirection::rising : EdgeDirection::falling);
    const auto ambiguous = std::count_if(pulses.begin(), pulses.end(), [](double p) { return classify(p) == Kind::ambiguous; });
    EXPECT_GT(ambiguous, 1000);
}

INSTANTIATE_TEST_SUITE_P(Polarity, RomAtThePort, testing::Bool(),
                         [](const auto& info) { return info.param ? "Inverted" : "Normal"; });

}  // namespace
