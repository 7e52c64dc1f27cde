// The web page's logic natively, as the page drives it: a recording of the page's own making read
// through the scanner and decoded, the same recording heard by the listener in blocks, and the
// downloads once the listener has stopped; and what the page's fuzz target found in the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rom_tape_generator.hpp"
#include "turbo_tape_generator.hpp"
#include "turbotape/containers/program_input.hpp"
#include "turbotape/format/wav.hpp"
#include "web/page_decoding.hpp"
#include "web/page_listener.hpp"
#include "web/page_recording.hpp"
#include "web/page_scanner.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A BASIC program as a .prg file: 10 PRINT"HI", loaded at $0801.
const Bytes program = {0x01, 0x08, 0x0b, 0x08, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00};

// The page's recording of the program: 8-bit mono samples as the browser decodes them.
struct Audio {
    double rate = 0;
    std::vector<float> samples;
};

Audio recorded(bool stand_alone)
{
    const std::vector<page::RecordingInput> inputs = {{program, {}}};
    auto recording = page::record(inputs, false, stand_alone);
    EXPECT_TRUE(recording.ok());
    Audio audio;
    if (!recording) return audio;
    EXPECT_EQ(recording->programs, 1u);
    audio.rate = recording->sample_rate;
    for (std::size_t i = turbotape::format::wav::header_size; i < recording->wav.size(); ++i)
        audio.samples.push_back((static_cast<float>(recording->wav[i]) - 128.0f) / 128.0f);
    EXPECT_EQ(audio.samples.size(), recording->samples);
    return audio;
}

// Blocks of block samples into block(n) and measure(0, n + slip); after each, after_block().
template <class Measurer, class AfterBlock>
void feed(const Audio& audio, std::size_t block, std::size_t slip, Measurer& measurer, AfterBlock after_block)
{
    for (std::size_t at = 0; at < audio.samples.size(); at += block) {
        const std::size_t n = std::min(block, audio.samples.size() - at);
        const std::span<float> buffer = measurer.block(n);
        ASSERT_EQ(buffer.size(), n);
        std::copy_n(audio.samples.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
        measurer.measure(0, n + slip);
        after_block();
    }
}

page::ScanResult scanned(const Audio& audio, std::size_t block, std::size_t slip = 0)
{
    page::PulseScanner scanner(audio.rate, 1, "signal");
    EXPECT_FALSE(scanner.refusal());
    feed(audio, block, slip, scanner, [] {});
    auto result = scanner.finish();
    EXPECT_TRUE(result.ok()) << result.error().detail;
    return result ? std::move(result.value()) : page::ScanResult{};
}

page::Decoded decoded(const Bytes& tap)
{
    auto result = page::decode_tap(tap);
    EXPECT_TRUE(result.ok()) << result.error().detail;
    return result ? std::move(result.value()) : page::Decoded{};
}

// What a test compares of a listed file.
std::string shown(const page::ListedFile& file)
{
    return file.format + " " + file.type + " \"" + file.name + "\" " + std::to_string(file.start) + "-" +
           std::to_string(file.end) + " " + file.verdict + " " + std::to_string(file.bytes.size()) + " bytes";
}

std::vector<std::string> shown(const std::vector<page::ListedFile>& files)
{
    std::vector<std::string> lines;
    for (const page::ListedFile& file : files) lines.push_back(shown(file));
    return lines;
}

TEST(PageRead, TheProgramComesBackFromTheRecordingInBothFormats)
{
    const page::ScanResult scan = scanned(recorded(true), 4096);
    EXPECT_EQ(scan.reading.channel, 0);
    EXPECT_EQ(scan.reading.polarity, "normal");
    EXPECT_GT(scan.reading.histogram.short_us, 0);
    ASSERT_TRUE(page::measure_tap(scan.tap).ok());
    const page::Decoded read = decoded(scan.tap);
    // The stand-alone recording: the ROM-format loader, then the program in Turbo Tape.
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].format, "rom");
    EXPECT_EQ(read.files[0].verdict, "ok");
    EXPECT_EQ(shown(read.files[1]), "turbo program \"\" 2049-2061 ok 14 bytes");
    EXPECT_EQ(read.files[1].bytes, program);
    ASSERT_TRUE(read.t64.has_value());
    const auto archive = turbotape::containers::ProgramInput::from_memory(*read.t64);
    EXPECT_EQ(archive.kind(), turbotape::containers::InputKind::t64);
    EXPECT_EQ(archive.entries().size(), 2u);
}

// The listener, fed the blocks of an audio input, hears the files a read of the same recording
// finds, each before the input ends, whatever the size of the blocks.
TEST(PageListen, HearsInBlocksTheFilesOfTheRead)
{
    const Audio audio = recorded(false);
    const std::vector<std::string> read = shown(decoded(scanned(audio, 4096).tap).files);
    ASSERT_EQ(read.size(), 1u);
    for (std::size_t block : {128, 1000, 16384}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        page::PulseListener listener(audio.rate, 1, "signal");
        ASSERT_FALSE(listener.refusal());
        std::vector<page::ListedFile> heard;
        feed(audio, block, 0, listener, [&] {
            page::Heard now = listener.heard();
            heard.insert(heard.end(), now.files.begin(), now.files.end());
        });
        EXPECT_EQ(shown(heard), read);
        auto end = listener.finish();
        ASSERT_TRUE(end.ok()) << end.error().detail;
        EXPECT_TRUE(end->new_files.empty());
        EXPECT_EQ(shown(end->files), read);
        EXPECT_TRUE(end->reading.taken);
    }
}

TEST(PageListen, StopThenDownloadsHoldWhatWasHeard)
{
    const Audio audio = recorded(false);
    page::PulseListener listener(audio.rate, 1, "signal");
    feed(audio, 2048, 0, listener, [&] { (void)listener.heard(); });
    auto end = listener.finish();
    ASSERT_TRUE(end.ok()) << end.error().detail;
    ASSERT_EQ(end->files.size(), 1u);

    // The T64 download reads back with the program; the TAP download decodes to the same files.
    ASSERT_TRUE(end->t64.ok());
    ASSERT_TRUE(end->t64->has_value());
    const auto archive = turbotape::containers::ProgramInput::from_memory(**end->t64);
    ASSERT_EQ(archive.kind(), turbotape::containers::InputKind::t64);
    ASSERT_EQ(archive.entries().size(), 1u);
    EXPECT_EQ(archive.entries()[0].start_address, 0x0801u);
    EXPECT_EQ(archive.entries()[0].end_address, 0x0801u + program.size() - 2);
    const page::Decoded again = decoded(end->tap);
    EXPECT_EQ(shown(again.files), shown(end->files));
    EXPECT_EQ(again.t64, **end->t64);

    // A second stop fails; nothing is heard after the stop, and the picture stays.
    auto second = listener.finish();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().detail, "the live scan has ended already");
    feed(audio, 2048, 0, listener, [] {});
    EXPECT_TRUE(listener.heard().files.empty());
    auto picture = listener.picture();
    ASSERT_TRUE(picture.ok());
    EXPECT_TRUE(picture->taken);
}

TEST(PageListen, SilenceIsNoTapeSignal)
{
    page::PulseListener listener(44100, 2, "normal");
    Audio silence{44100, std::vector<float>(44100, 0.0f)};
    feed(silence, 4096, 0, listener, [&] { EXPECT_FALSE(listener.heard().taken); });
    auto end = listener.finish();
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().detail, "no tape signal found");
}

TEST(PageScan, RatesTooLowAreRefusedByScannerAndListener)
{
    page::PulseScanner scanner(8000, 1, "signal");
    page::PulseListener listener(8000, 1, "signal");
    ASSERT_TRUE(scanner.refusal().has_value());
    ASSERT_EQ(listener.refusal(), scanner.refusal());
    auto scan = scanner.finish();
    ASSERT_FALSE(scan.ok());
    EXPECT_EQ(scan.error().detail, *scanner.refusal());
    EXPECT_FALSE(listener.finish().ok());
    EXPECT_FALSE(listener.picture().ok());
}

// A measure() count past the block once read the memory behind the block buffer (found by the
// page's fuzz target): now the block is measured as if the count had been its size.
TEST(PageScan, CountPastTheBlockMeasuresTheBlock)
{
    const Audio audio = recorded(false);
    EXPECT_EQ(scanned(audio, 1000, 5000).tap, scanned(audio, 1000).tap);

    page::PulseListener exact(audio.rate, 1, "signal"), slipped(audio.rate, 1, "signal");
    feed(audio, 1000, 0, exact, [&] { (void)exact.heard(); });
    feed(audio, 1000, 5000, slipped, [&] { (void)slipped.heard(); });
    auto exact_end = exact.finish(), slipped_end = slipped.finish();
    ASSERT_TRUE(exact_end.ok() && slipped_end.ok());
    EXPECT_EQ(slipped_end->tap, exact_end->tap);
    EXPECT_EQ(shown(slipped_end->files), shown(exact_end->files));
}

// A file that ends at the top of the memory carries 0 as its end address, and a damaged header
// may carry an end below the start: both were listed with the header's end, below the start
// (found by the page's fuzz target). The end listed is one past the last byte announced.
TEST(PageDecode, EndAddressesAreListedFromTheStartUpTo65536)
{
    struct Case {
        unsigned start, header_end, listed_end;
    };
    for (const Case c : {Case{0x0801, 0x0811, 0x0811}, Case{0xFFF0, 0x10000, 0x10000}, Case{0x0000, 0x0010, 0x0010},
                         Case{0x2000, 0x1000, 0x2000}}) {
        SCOPED_TRACE(c.start);
        test_support::TurboFile file = test_support::make_file(
            "TOP", c.start, test_support::Bytes(c.listed_end - c.start, 0xEA));
        file.end = c.header_end;
        const std::string tap = test_support::tap_recording({file});
        const page::Decoded read = decoded(Bytes(tap.begin(), tap.end()));
        ASSERT_EQ(read.files.size(), 1u);
        EXPECT_EQ(read.files[0].start, c.start);
        EXPECT_EQ(read.files[0].end, c.listed_end);
        EXPECT_EQ(read.files[0].bytes.size(), 2 + c.listed_end - c.start);
    }
}

// A ROM-format header block heard in its repeat alone, running on past its 192 bytes until the
// recording cuts it off: every byte is taken from the repeat, and the positions went on past the
// header block (found by the page's fuzz target). Only those in the header block are given.
TEST(PageDecode, RepairedHeaderPositionsLieInTheHeaderBlock)
{
    test_support::Bytes header = test_support::rom_header_block(3, 0x0801, 0x0811, test_support::name_bytes("LONG"));
    const std::size_t header_size = header.size();
    header.resize(header_size + 20, 0x20);
    const test_support::RomPulseStream stream = test_support::rom_pulses({header});
    const std::vector<test_support::RomPulse> repeat(stream.pulses.begin() + stream.copy_start[1],
                                                     stream.pulses.begin() + stream.copy_end[1] - 30);
    const std::string tap = test_support::tap_file(test_support::rom_cycles(repeat));
    const page::Decoded read = decoded(Bytes(tap.begin(), tap.end()));
    ASSERT_EQ(read.files.size(), 1u);
    EXPECT_EQ(read.files[0].format, "rom");
    EXPECT_EQ(read.files[0].verdict, "broken");
    std::vector<std::size_t> whole_block(header_size);
    for (std::size_t i = 0; i < header_size; ++i) whole_block[i] = i;
    EXPECT_EQ(read.files[0].repaired_header_positions, whole_block);
}

}  // namespace
