// ROM-format files decoded as the pulse data grows must be those a decoding session with the
// rom_format option gives over the whole data (verdicts, repairs, headers, bytes), whatever the
// pieces the data comes in and wherever it ends; each is handed over the moment its verdict is
// final, and what is kept stays within the block and the file being read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "decode/rom_stream_files.hpp"
#include "rom_tape_generator.hpp"
#include "turbo_tape_generator.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/tap_stream_decoder.hpp"
#include "turbotape/format/tap.hpp"

namespace {

using namespace turbotape::decode;
using test_support::span_of;
using test_support::cut_tap;
using test_support::Bytes;
using test_support::RomTapeFile;
using test_support::TurboFile;
namespace tap = turbotape::format::tap;

// A ROM-format file as laid out and damaged; lost_copies (first and last, each block * 2 + copy)
// become one break in the signal.
struct RomPart {
    RomTapeFile file;
    std::vector<test_support::RomBitFlip> flips = {};
    std::optional<std::pair<std::size_t, std::size_t>> lost_copies = std::nullopt;
};
using Part = std::variant<RomPart, TurboFile>;

test_support::RomPulseStream stream_of(const RomPart& part)
{
    test_support::RomLayout layout;
    layout.flips = part.flips;
    return test_support::rom_pulses(test_support::rom_blocks(part.file), layout);
}

// The parts' pulses one after another, half a second without a pulse in front of each.
std::vector<std::uint32_t> cycles_of(const std::vector<Part>& parts)
{
    std::vector<std::uint32_t> cycles;
    for (const Part& part : parts) {
        cycles.push_back(985248 / 2);
        std::vector<std::uint32_t> more;
        if (const auto* turbo = std::get_if<TurboFile>(&part)) {
            more = test_support::bits_to_cycles(test_support::bytes_to_bits(test_support::file_bytes(*turbo)));
        } else {
            const RomPart& rom = std::get<RomPart>(part);
            const test_support::RomPulseStream stream = stream_of(rom);
            more = test_support::rom_cycles(stream.pulses);
            if (rom.lost_copies) {
                const auto from = more.begin() + std::ptrdiff_t(stream.copy_start[rom.lost_copies->first]);
                more.erase(from, more.begin() + std::ptrdiff_t(stream.copy_end[rom.lost_copies->second]));
                more.insert(from, 20000);
            }
        }
        cycles.insert(cycles.end(), more.begin(), more.end());
    }
    return cycles;
}

// Everything a handler hears of one file.
struct Heard {
    BlockFormat format;
    std::optional<RomFileType> rom_type;
    std::string name;
    unsigned start, end;
    Bytes data;
    Verdict verdict;
    bool repaired;
    std::vector<std::size_t> repaired_positions, repaired_header_positions;
    PulseStatistics statistics;

    friend bool operator==(const Heard&, const Heard&) = default;
};

void PrintTo(const Heard& h, std::ostream* out)
{
    *out << (h.format == BlockFormat::rom ? "ROM " : "Turbo ") << h.name << " " << h.data.size() << " bytes, verdict "
         << static_cast<int>(h.verdict) << (h.repaired ? ", repaired" : "");
}

// What a handler heard, in order.
struct Outcome {
    std::vector<Heard> files;
    std::vector<std::string> moments;
};

class Transcript final : public DecodingHandler, public Outcome {
public:
    void searching() override { moments.push_back("search"); }
    turbotape::io::BufferedWriter* file_found(const FoundFile& file) override
    {
        moments.push_back("found " + file.header.name.text_without_trailing_spaces());
        sink_.emplace();
        writer_.emplace(*sink_);
        return &*writer_;
    }
    bool file_read(const FoundFile& file, const FileEnd& end) override
    {
        moments.push_back("read " + file.header.name.text_without_trailing_spaces());
        files.push_back({file.format, file.rom_type, file.header.name.text_without_trailing_spaces(),
                         file.header.addresses.start(), file.header.addresses.end(),
                         Bytes(sink_->bytes().begin(), sink_->bytes().end()), end.verdict, end.repaired,
                         end.repaired_positions, end.repaired_header_positions, end.statistics});
        return true;
    }

private:
    std::optional<turbotape::io::MemorySink> sink_;
    std::optional<turbotape::io::BufferedWriter> writer_;
};

Outcome session_transcript(const std::string& tap_file)
{
    Transcript t;
    EXPECT_TRUE(DecodingSession(span_of(tap_file), {.rom_format = true}).run(t).ok());
    return t;
}

// The pulse data in pieces of random sizes up to largest bytes.
Outcome streamed_transcript(const std::string& tap_file, std::mt19937& random, std::size_t largest)
{
    Transcript t;
    const auto data = span_of(tap_file).subspan(tap::pulses_offset);
    TapStreamDecoder decoder(t, static_cast<std::uint8_t>(tap_file[tap::version_offset]), {.rom_format = true});
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t n = std::min(data.size() - at, std::uniform_int_distribution<std::size_t>(1, largest)(random));
        decoder.add(data.subspan(at, n));
        at += n;
    }
    decoder.finish();
    return t;
}

std::vector<Heard> of_format(const std::vector<Heard>& files, BlockFormat format)
{
    std::vector<Heard> chosen;
    std::copy_if(files.begin(), files.end(), std::back_inserter(chosen), [&](const Heard& h) { return h.format == format; });
    return chosen;
}

// The files of each format the same and in the same order. A ROM-format data file ends only with
// the next ROM-format block (or the data), so that a Turbo Tape file between may come first.
void expect_same_files(const Outcome& streamed, const Outcome& whole)
{
    for (BlockFormat format : {BlockFormat::turbo_tape, BlockFormat::rom})
        EXPECT_EQ(of_format(streamed.files, format), of_format(whole.files, format));
}

Bytes test_data(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(random());
    return b;
}

RomPart rom(const char* name, std::uint8_t type, unsigned start, std::size_t size, unsigned seed,
            std::vector<test_support::RomBitFlip> flips = {})
{
    return {RomTapeFile{type, start, test_support::name_bytes(name), test_data(size, seed)}, std::move(flips)};
}

TurboFile turbo(const char* name, unsigned start, std::size_t size, unsigned seed)
{
    return test_support::make_file(name, start, test_data(size, seed));
}

struct Tape {
    const char* what;
    std::vector<Part> parts;
};

std::vector<Tape> tapes()
{
    RomPart no_first_data_copy = rom("NO FIRST", 3, 0xC000, 120, 11);
    no_first_data_copy.lost_copies = {2, 2};
    RomPart no_data_repeat = rom("NO REPEAT", 3, 0xC000, 90, 12, {{1, 0, 5, 1}});
    no_data_repeat.lost_copies = {3, 3};
    RomPart no_data_block = rom("NO DATA", 3, 0x1000, 80, 13);
    no_data_block.lost_copies = {2, 3};
    return {
        {"Turbo Tape files alone", {turbo("ONE", 0x0801, 700, 1), turbo("TWO", 0x4000, 250, 2)}},
        {"ROM-format files alone, mended and not",
         {rom("CODE", 3, 0xC000, 300, 3), rom("BASIC", 1, 0x0801, 200, 4, {{1, 0, 17, 1}, {0, 0, 6, 4}}),
          rom("BOTH BAD", 3, 0x2000, 100, 5, {{1, 0, 40, 1}, {1, 1, 40, 1}}),
          rom("TWO BITS", 3, 0x3000, 60, 6, {{1, 0, 3, 3}}), no_first_data_copy, no_data_repeat, no_data_block,
          rom("LAST", 3, 0x4000, 30, 7)}},
        {"both formats by turns, a data file among them",
         {rom("CODE", 3, 0xC000, 300, 3), turbo("TURBO ONE", 0x0801, 700, 1),
          rom("BASIC", 1, 0x0801, 200, 4, {{1, 0, 17, 1}, {0, 0, 6, 4}}),
          rom("RECORDS", 4, 0x033C, 400, 8, {{2, 0, 100, 1}}), turbo("TURBO TWO", 0x4000, 250, 2),
          rom("REPEAT LOST", 3, 0xC000, 90, 12, {{1, 0, 5, 1}})}},
    };
}

TEST(RomStream, GivesWhatTheSessionGivesInPiecesOfAnySize)
{
    std::mt19937 random(1);
    for (const Tape& tape : tapes()) {
        for (const unsigned char version : {0, 1}) {
            SCOPED_TRACE(std::string(tape.what) + ", version " + std::to_string(version));
            const std::string tap_file = test_support::tap_file(cycles_of(tape.parts), version);
            const Outcome whole = session_transcript(tap_file);
            ASSERT_GE(whole.files.size(), tape.parts.size() - 1);
            for (const std::size_t largest : {16u, 700u, 20000u, 1u << 22}) {
                SCOPED_TRACE("pieces of up to " + std::to_string(largest));
                expect_same_files(streamed_transcript(tap_file, random, largest), whole);
            }
        }
    }
}

TEST(RomStream, EndsWhereverTheSessionWouldEnd)
{
    // Cut in every stretch of the mixed tape: in leaders, bytes, between copies, inside Turbo Tape
    // files, in a long pulse's length.
    const std::string tap_file = test_support::tap_file(cycles_of(tapes()[2].parts), 1);
    const std::size_t length = tap_file.size() - tap::pulses_offset;
    std::mt19937 random(2);
    std::vector<std::size_t> cuts = {0, 1, 2, 3, 4, 5};
    for (std::size_t k = 1; k < 120; ++k) cuts.push_back(length * k / 120 + k % 7);
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        const std::string cut_file = cut_tap(tap_file, std::min(cut, length));
        expect_same_files(streamed_transcript(cut_file, random, 3000), session_transcript(cut_file));
        if (HasFailure()) return;
    }
}

TEST(RomStream, RandomTapesOfBothFormats)
{
    // Files of every type and size (an empty program and one ending at 65536 among them), bits
    // flipped in either copy, copies lost, noise between the files, the data cut anywhere: what
    // the tables above do not think of.
    std::mt19937 random(4);
    auto pick = [&](std::size_t low, std::size_t high) { return std::uniform_int_distribution<std::size_t>(low, high)(random); };
    for (int round = 0; round < 60; ++round) {
        std::vector<Part> parts;
        std::vector<std::uint32_t> noise;
        for (std::size_t n = pick(1, 4); n > 0; --n) {
            if (pick(0, 3) == 0) {
                parts.push_back(turbo("TURBO", 0x0801, pick(0, 300), unsigned(pick(0, 1000))));
                continue;
            }
            const std::uint8_t type = std::array<std::uint8_t, 3>{1, 3, 4}[pick(0, 2)];
            const std::size_t size = pick(0, 400);
            const unsigned start = pick(0, 9) == 0 ? unsigned(0x10000 - size) : 0x1000;
            RomPart part = rom("ROM", type, start, size, unsigned(pick(0, 1000)));
            const std::size_t blocks = test_support::rom_blocks(part.file).size();
            for (std::size_t f = pick(0, 3); f > 0; --f)
                part.flips.push_back({pick(0, blocks - 1), int(pick(0, 1)), pick(0, std::max<std::size_t>(size, 1) - 1),
                                      unsigned(pick(1, 511))});
            if (pick(0, 4) == 0) {
                const std::size_t first = pick(0, 2 * blocks - 1);
                part.lost_copies = std::pair{first, std::min(2 * blocks - 1, first + pick(0, 2))};
            }
            parts.push_back(part);
        }
        std::vector<std::uint32_t> cycles = cycles_of(parts);
        // Noise pulses of the ROM format's lengths and others, somewhere.
        const std::size_t at = pick(0, cycles.size());
        for (std::size_t k = pick(0, 300); k > 0; --k) noise.push_back(std::uint32_t(pick(100, 900)));
        cycles.insert(cycles.begin() + std::ptrdiff_t(at), noise.begin(), noise.end());
        if (pick(0, 2) == 0) cycles.resize(pick(0, cycles.size()));
        const unsigned char version = static_cast<unsigned char>(pick(0, 1));
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string tap_file = test_support::tap_file(cycles, version);
        expect_same_files(streamed_transcript(tap_file, random, pick(1, 5000)), session_transcript(tap_file));
        if (HasFailure()) return;
    }
}

TEST(RomStream, WithoutTheOptionRomFilesArePassedOver)
{
    const std::string tap_file = test_support::tap_file(cycles_of(tapes()[2].parts), 1);
    Transcript t;
    TapStreamDecoder decoder(t);
    decoder.add(span_of(tap_file).subspan(tap::pulses_offset));
    decoder.finish();
    ASSERT_EQ(t.files.size(), 2u);
    EXPECT_EQ(of_format(t.files, BlockFormat::turbo_tape), t.files);
}

TEST(RomStream, AProgramIsHandedOverWhenItsDataBlocksRepeatEnds)
{
    const RomPart code = rom("CODE", 3, 0xC000, 40, 3);
    const std::string tap_file = test_support::tap_file(cycles_of({code}), 1);
    const auto data = span_of(tap_file).subspan(tap::pulses_offset);
    // A long pulse of four bytes in front, then a byte a pulse.
    const std::size_t repeat_end = 4 + stream_of(code).copy_end[3];

    Transcript t;
    TapStreamDecoder decoder(t, 1, {.rom_format = true});
    decoder.add(data.first(repeat_end - 1));
    EXPECT_TRUE(t.files.empty());
    // Then within the trailer's first pulses, a pulse at a time: they tell the block's end from
    // a marker misread.
    std::size_t fed = repeat_end - 1;
    while (t.files.empty() && fed < repeat_end + 10) decoder.add(data.subspan(fed++, 1));
    EXPECT_GE(fed, repeat_end);
    ASSERT_EQ(t.files.size(), 1u);
    EXPECT_EQ(t.files[0].name, "CODE");
    EXPECT_EQ(t.files[0].verdict, Verdict::complete);
    EXPECT_EQ(t.moments, (std::vector<std::string>{"search", "found CODE", "read CODE", "search"}));
    decoder.finish();
    EXPECT_EQ(t.files.size(), 1u);
}

TEST(RomStream, AFileSettledByTheNextBlockComesAfterTheTurboTapeFileBetween)
{
    // A program whose data block's repeat is lost is settled only by the next block, which lies
    // behind a Turbo Tape file: it comes after that file (a session over the whole data gives it
    // before), with the same verdict.
    RomPart lost_repeat = rom("LOST", 3, 0xC000, 50, 9);
    lost_repeat.lost_copies = {3, 3};
    const std::vector<Part> parts = {lost_repeat, turbo("TURBO", 0x0801, 300, 1), rom("NEXT", 3, 0x1000, 20, 2)};
    const std::string tap_file = test_support::tap_file(cycles_of(parts), 1);
    std::mt19937 random(3);
    const Outcome t = streamed_transcript(tap_file, random, 500);
    EXPECT_EQ(t.moments, (std::vector<std::string>{"search", "found TURBO", "read TURBO", "search", "found LOST",
                                                   "read LOST", "search", "found NEXT", "read NEXT", "search"}));
    expect_same_files(t, session_transcript(tap_file));
}

TEST(RomStream, KeepsNoMoreThanAFewBytesAndTheFileBeingRead)
{
    // Many files of both formats, each ROM-format program's data one block of 30000 pulses: the
    // pulses held never reach beyond a leader's (1500 here) and a few bytes' (the reader is copied
    // every 1024 pulses, the pulses before a copy let go of 4096 at least), the blocks held never
    // beyond a file's.
    std::vector<Part> parts;
    for (unsigned i = 0; i < 8; ++i) {
        parts.push_back(rom("PROGRAM", 3, 0x1000, 1500, i));
        parts.push_back(turbo("TURBO", 0x0801, 2000, i));
    }
    const std::string tap_file = test_support::tap_file(cycles_of(parts), 1);
    const auto data = span_of(tap_file).subspan(tap::pulses_offset);
    RomStreamFiles files(1);
    std::size_t most_pulses = 0, most_blocks = 0, settled = 0;
    for (std::size_t at = 0; at < data.size(); at += 500) {
        files.add(data.subspan(at, std::min<std::size_t>(500, data.size() - at)));
        most_pulses = std::max(most_pulses, files.held_pulses());
        most_blocks = std::max(most_blocks, files.held_blocks());
        for (const RomStreamFiles::Settled& file : files.settled()) EXPECT_EQ(file.file.verdict, RomVerdict::complete);
        settled += files.settled().size();
        files.settled().clear();
    }
    files.finish();
    settled += files.settled().size();
    EXPECT_EQ(settled, 8u);
    EXPECT_LT(most_pulses, 1500u + 2 * (4096 + 1024 + 500));
    EXPECT_LE(most_blocks, 3u);
}

}  // namespace
