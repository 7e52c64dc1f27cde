// The streaming decoder must hand over what a decoding session over the whole TAP file gives, at
// the same moments of the handler, however the pulse data is cut into pieces and wherever it ends.
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "turbo_tape_generator.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/tap_stream_decoder.hpp"
#include "turbotape/format/tap.hpp"

namespace {

using test_support::span_of;
using test_support::cut_tap;
using test_support::Bytes;
using test_support::TurboFile;
using namespace turbotape::decode;
namespace tap = turbotape::format::tap;

// What a handler does with the files it hears of.
struct Rules {
    std::vector<bool> skip;                 // by file number; files past its end are taken
    std::optional<std::size_t> end_after;  // file_read of this file number ends the recording
};

// Every moment a handler heard, with what it carried.
struct Heard {
    std::vector<std::string> moments;
    std::vector<PulseStatistics> statistics;
};

// Writes down every moment, and takes or skips files as the rules say.
class Transcript final : public DecodingHandler {
public:
    explicit Transcript(const Rules& rules) : rules_(rules) {}

    Heard heard;

    void searching() override { heard.moments.push_back("search"); }
    turbotape::io::BufferedWriter* file_found(const FoundFile& file) override
    {
        const std::size_t number = found_++;
        const auto& a = file.header.addresses;
        heard.moments.push_back("found " + file.header.name.text() + " " + std::to_string(a.start()) + "-" +
                          std::to_string(a.end()));
        if (number < rules_.skip.size() && rules_.skip[number]) return nullptr;
        sink_.emplace();
        writer_.emplace(*sink_);
        return &*writer_;
    }
    bool file_read(const FoundFile&, const FileEnd& end) override
    {
        const auto& bytes = sink_->bytes();
        heard.moments.push_back("read " + std::string(bytes.begin(), bytes.end()) + " verdict " +
                          std::to_string(static_cast<int>(end.verdict)));
        heard.statistics.push_back(end.statistics);
        return !(rules_.end_after && *rules_.end_after == found_ - 1);
    }

private:
    Rules rules_;
    std::size_t found_ = 0;
    std::optional<turbotape::io::MemorySink> sink_;
    std::optional<turbotape::io::BufferedWriter> writer_;
};

Heard whole_file_transcript(const std::string& tap_file, const Rules& rules = {})
{
    Transcript handler(rules);
    EXPECT_TRUE(DecodingSession(span_of(tap_file)).run(handler).ok());
    return handler.heard;
}

// The pulse data of tap_file given to a streaming decoder in pieces of piece bytes.
Heard streamed_transcript(const std::string& tap_file, std::size_t piece, const Rules& rules = {})
{
    Transcript handler(rules);
    const auto data = span_of(tap_file).subspan(tap::pulses_offset);
    TapStreamDecoder decoder(handler, static_cast<std::uint8_t>(tap_file[tap::version_offset]));
    for (std::size_t at = 0; at < data.size(); at += piece) decoder.add(data.subspan(at, std::min(piece, data.size() - at)));
    decoder.finish();
    return handler.heard;
}

void expect_same(const Heard& streamed, const Heard& whole)
{
    EXPECT_EQ(streamed.moments, whole.moments);
    EXPECT_EQ(streamed.statistics, whole.statistics);
}

Bytes counting(std::size_t n, unsigned step)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * step + 3);
    return b;
}

// Two small files, the second with a wrong checksum, short pilots so that a sweep over every end
// stays quick; between them one second without a pulse, a long pulse of four bytes.
std::vector<TurboFile> small_files()
{
    TurboFile first = test_support::make_file("FIRST", 0x0801, counting(24, 3));
    TurboFile second = test_support::make_file("SECOND", 0xC000, counting(9, 5));
    second.checksum = 0x55;
    for (TurboFile* f : {&first, &second}) {
        f->pilot_length = 12;
        f->trailer_length = 3;
    }
    return {first, second};
}

TEST(TapStreamDecoder, GivesWhatTheSessionGivesInPiecesOfAnySize)
{
    TurboFile bad = test_support::make_file("BAD", 0xC000, counting(300, 5));
    bad.checksum = 0x55;
    TurboFile empty = test_support::make_file("EMPTY", 0x1000, {});
    TurboFile backwards = test_support::make_file("BACKWARDS", 0x2000, {});
    backwards.end = 0x1000;  // the end below the start: no data, a checksum of 0
    TurboFile top = test_support::make_file("TOP", 0xFF00, counting(256, 9));
    top.end = 0x10000;  // the header holds it as 0: its 256 bytes are on the tape
    const std::vector<TurboFile> files = {test_support::make_file("ONE", 0x0801, counting(2000, 3)), bad, empty,
                                          backwards, top, test_support::make_file("LAST", 0x2000, counting(900, 7))};
    for (const unsigned char version : {0, 1}) {
        const std::string tap_file = test_support::tap_recording(files, version);
        const Heard whole = whole_file_transcript(tap_file);
        ASSERT_EQ(whole.statistics.size(), files.size());
        for (const std::size_t piece : {1u, 3u, 7u, 4096u, 1u << 20}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", pieces of " + std::to_string(piece));
            expect_same(streamed_transcript(tap_file, piece), whole);
        }
    }
}

TEST(TapStreamDecoder, EndsWhereverTheSessionWouldEnd)
{
    // Every length of the pulse data: ends in each search step, in the header, in the data block's
    // type, in a data byte, in the checksum and in a long pulse's length.
    for (const unsigned char version : {0, 1}) {
        const std::string tap_file = test_support::tap_recording(small_files(), version);
        for (std::size_t length = 0; length + tap::pulses_offset <= tap_file.size(); ++length) {
            SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(length) + " bytes");
            const std::string cut = cut_tap(tap_file, length);
            expect_same(streamed_transcript(cut, 5), whole_file_transcript(cut));
            if (HasFailure()) return;
        }
    }
}

TEST(TapStreamDecoder, SearchesThroughNoiseAsTheSessionDoes)
{
    // Pulses of random lengths around the threshold, pilot bytes and countdowns broken off at random
    // places, with a file in the middle: every way back from a false start to sliding is taken.
    std::mt19937 random(7);
    std::vector<std::uint32_t> cycles;
    auto noise = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) cycles.push_back(std::uniform_int_distribution<std::uint32_t>(150, 400)(random));
    };
    auto bits_of = [&](const Bytes& bytes) {
        const auto c = test_support::bits_to_cycles(test_support::bytes_to_bits(bytes));
        cycles.insert(cycles.end(), c.begin(), c.end());
    };
    for (int round = 0; round < 200; ++round) {
        noise(std::uniform_int_distribution<std::size_t>(0, 40)(random));
        Bytes start(std::uniform_int_distribution<std::size_t>(1, 4)(random), 2);
        for (unsigned char c = 9; c >= 1 && std::bernoulli_distribution(0.8)(random); --c) start.push_back(c);
        start.push_back(std::uniform_int_distribution<int>(0, 3)(random));  // a block type, perhaps a header's
        bits_of(start);
        if (round == 100) bits_of(test_support::file_bytes(small_files()[0]));
    }
    noise(100);
    const std::string tap_file = test_support::tap_file(cycles);
    const Heard whole = whole_file_transcript(tap_file);
    EXPECT_GE(whole.statistics.size(), 1u);
    for (const std::size_t piece : {1u, 64u}) expect_same(streamed_transcript(tap_file, piece), whole);
}

TEST(TapStreamDecoder, SlidesOnFromTheByteThatBrokeACountdown)
{
    // A countdown broken off by a 1, one short pulse, then a header block without a pilot: only a
    // search that slides on from the 1 (00000001, then the 0: a pilot byte) finds the file.
    TurboFile file = small_files()[0];
    const Bytes data_block = test_support::data_block_bytes(file);
    file.pilot_length = 0;
    Bytes rest = test_support::header_block_bytes(file);
    rest.insert(rest.end(), data_block.begin(), data_block.end());
    std::vector<std::uint32_t> cycles = test_support::bits_to_cycles(test_support::bytes_to_bits({2, 2, 2, 9, 8, 7, 1}));
    cycles.push_back(200);
    const auto rest_cycles = test_support::bits_to_cycles(test_support::bytes_to_bits(rest));
    cycles.insert(cycles.end(), rest_cycles.begin(), rest_cycles.end());
    const std::string tap_file = test_support::tap_file(cycles);
    const Heard whole = whole_file_transcript(tap_file);
    ASSERT_EQ(whole.statistics.size(), 1u);
    expect_same(streamed_transcript(tap_file, 1), whole);
}

TEST(TapStreamDecoder, SkippedFilesAndAnEarlyEndAsTheSessionHasThem)
{
    const std::string tap_file = test_support::tap_recording(small_files());
    const Rules skipping{{true}, {}};
    const Rules ending{{}, 0};
    for (const Rules& rules : {skipping, ending})
        expect_same(streamed_transcript(tap_file, 3, rules), whole_file_transcript(tap_file, rules));
    // A file skipped when the data ends inside it.
    const std::string cut = cut_tap(tap_file, 1000);
    expect_same(streamed_transcript(cut, 3, skipping), whole_file_transcript(cut, skipping));
}

TEST(TapStreamDecoder, HandsAFileOverWithTheLastPulseOfItsChecksum)
{
    const std::vector<TurboFile> files = small_files();
    // The first file's pulses come first, one byte each, eight to a tape byte.
    const std::size_t last_pulse = 8 * test_support::data_byte_index(files[0], files[0].data.size()) + 7;
    const std::string tap_file = test_support::tap_recording(files);
    const auto data = span_of(tap_file).subspan(tap::pulses_offset);

    Transcript handler({});
    TapStreamDecoder decoder(handler);
    decoder.add(data.first(last_pulse));
    EXPECT_TRUE(decoder.reading_file());
    EXPECT_TRUE(handler.heard.statistics.empty());
    decoder.add(data.subspan(last_pulse, 1));
    ASSERT_EQ(handler.heard.statistics.size(), 1u);
    EXPECT_FALSE(decoder.reading_file());
    EXPECT_EQ(handler.heard.moments.back(), "search");
    EXPECT_EQ(decoder.pulses(), last_pulse + 1);
}

}  // namespace
