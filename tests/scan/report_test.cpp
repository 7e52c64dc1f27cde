// tapescan's report, JSON document and picture from reports made up in memory, and the header
// lengths it reads to tell a recording that was cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "json_value.hpp"
#include "tapescan/header_length.hpp"
#include "tapescan/histogram_picture.hpp"
#include "tapescan/json_report.hpp"
#include "tapescan/report.hpp"
#include "turbotape/format/little_endian.hpp"

namespace {

namespace scan = turbotape::scan;
using scan_test::JsonValue;
using scan_test::parse_json;
using tapescan::ScanReport;

// Pulses in run-length form, so that one entry stands for thousands of equal pulses; report_of
// adds them to the histogram one by one.
struct Lengths {
    double us;       // a pulse length; NaN and lengths outside the histogram's bins as well
    unsigned count;  // pulses of that length
};

// A report of a TAP file with these pulses, its clusters found in all of them.
ScanReport report_of(const std::vector<Lengths>& pulses, const std::string& name = "tape.wav")
{
    ScanReport report;
    report.recording = name;
    report.format = "WAV (Microsoft), Signed 16 bit PCM";
    report.sample_rate = 44100;
    report.channels = 1;
    report.seconds = 12.5;
    report.polarity_chosen = true;
    // Lengths are given in microseconds for legibility, but the histogram takes cycles, so each is
    // converted on its way in.
    for (const Lengths& l : pulses)
        for (unsigned i = 0; i < l.count; ++i) report.pulse_lengths.add(scan::us_to_cycles(l.us));
    // The pulse count comes from the histogram itself: the pulses in its bins plus those off
    // either end. Only the binned ones count as tape-like below, so the two numbers part as soon
    // as a case holds a length outside the bins.
    report.pulses = report.pulse_lengths.total() + report.pulse_lengths.shorter() + report.pulse_lengths.longer();
    report.tape_like_pulses = report.pulse_lengths.total();
    // The clusters have to be found after the last pulse is added and before the tally, which
    // sorts the pulses by them.
    report.clusters = report.pulse_lengths.clusters();
    report.tally = report.pulse_lengths.tally(report.clusters);
    report.tap_file = "tape.tap";
    return report;
}

// Comparisons of NaN with a number are false, so a chain of range checks can let it fall through;
// the noisy tape carries some to see that they are still counted.
const double no_number = std::numeric_limits<double>::quiet_NaN();

// A tape with its clusters at short_us and long_us, and stray pulses around them.
std::vector<Lengths> tape(double short_us, double long_us)
{
    // For tape(204, 340) this gives 3000 pulses at 204, 1500 at 208.08, 2500 at 340 and one at
    // 272, 7001 together. The second entry gives the short cluster some width, and the single
    // pulse halfway is what the "Between the clusters" line is tested with.
    return {{short_us, 3000}, {short_us * 1.02, 1500}, {long_us, 2500}, {(short_us + long_us) / 2, 1}};
}

std::vector<Lengths> noisy_tape()
{
    std::vector<Lengths> pulses = tape(198, 319);
    // Steps of 5 % from 20 up to about 2386 us make 99 lengths of 60 pulses each, so 5940 pulses
    // of noise are spread evenly on a logarithmic scale, on both sides of the clusters as well as
    // between them.
    for (double us = 20; us < 2500; us *= 1.05) pulses.push_back({us, 60});
    pulses.push_back({no_number, 3});
    return pulses;
}

// The counts of the text histogram's rows.
std::uint64_t histogram_rows_total(const std::string& report)
{
    // The heading with its line break is 15 characters long, so reading starts at the first row.
    // Each row up to the "Written " line must have its count from column 16 on; std::stoull skips
    // the padding before it and stops at whatever follows the digits. A row without a number there
    // throws and fails the test.
    std::istringstream lines(report.substr(report.find("Pulse lengths:\n") + 15));
    std::string line;
    std::uint64_t total = 0;
    while (std::getline(lines, line) && line.rfind("Written ", 0) != 0) total += std::stoull(line.substr(16));
    return total;
}

// The count that follows label in text, or after skip following label.
std::uint64_t number_after(const std::string& text, const std::string& label, const std::string& skip = "")
{
    // A label that is missing counts as 0, so a line the report leaves out adds nothing to a sum.
    // With skip, a number between the label and the count is passed over: in "Short pulses: 204 us
    // (4500" the label alone would give 204, and skip " us (" gives 4500.
    std::size_t at = text.find(label);
    if (at == std::string::npos) return 0;
    at += label.size();
    if (!skip.empty()) at = text.find(skip, at) + skip.size();
    return std::stoull(text.substr(at));
}

TEST(ReportText, EveryCountAddsUpToThePulses)
{
    const struct {
        const char* name;
        std::vector<Lengths> pulses;
    } cases[] = {
        {"clean", tape(204, 340)},
        {"noise around the tape, shorter and longer than every bin, no numbers", noisy_tape()},
        {"one stray pulse far off", [] {
             // A single pulse at 1500 us lies far from both clusters, yet it must still turn up in
             // a histogram row and in the tally.
             auto p = tape(204, 340);
             p.push_back({1500, 1});
             return p;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanReport report = report_of(c.pulses);
        const std::string text = tapescan::report_text(report);
        EXPECT_NE(text.find("Pulses: " + std::to_string(report.pulses) + "\n"), std::string::npos) << text;
        // The rows must cover the pulses outside the bins too, since report.pulses includes them.
        EXPECT_EQ(histogram_rows_total(text), report.pulses) << text;
        EXPECT_EQ(report.tally.total(), report.pulses);
        // Five counts share out the pulses: short, long, between, and the two numbers of the
        // "Outside the clusters" line, the second found by the " shorter, " before it. For the
        // clean tape one pulse is between and none outside, which leaves 7000 for short and long.
        const std::uint64_t counted = number_after(text, "Short pulses: ", " us (") + number_after(text, "long pulses: ", " us (") +
                                      number_after(text, "Between the clusters: ") +
                                      number_after(text, "Outside the clusters: ") + number_after(text, " shorter, ");
        EXPECT_EQ(counted, report.pulses) << text;
        EXPECT_NE(text.find("Cluster lengths and speed from the " + std::to_string(report.tape_like_pulses) +
                            " pulses of tape-like stretches\n"),
                  std::string::npos)
            << text;
    }
}

TEST(ReportText, OnePulseIsOnePulse)
{
    const std::string text = tapescan::report_text(report_of(tape(204, 340)));
    // The pulse at 272 us, halfway between 204 and 340, is the one counted here. One takes the
    // singular and zero the plural, and the line break in the search text rules out a stray "s".
    EXPECT_NE(text.find("Between the clusters: 1 pulse\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Outside the clusters: 0 pulses shorter, 0 longer\n"), std::string::npos) << text;
}

// The boxes of two texts meet.
bool overlap(const tapescan::TextBox& a, const tapescan::TextBox& b)
{
    // The comparisons are strict, so boxes that only touch do not meet: one ending at 50 and
    // another beginning at 50 pass.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(HistogramPicture, ReadableAtAnySpeedAndSpread)
{
    // The last cases strain the layout itself: a single filled bin gives the axis no spread, five
    // pulses of 10 us leave the bins empty though the pulse count is not zero, an empty report has
    // nothing to scale by, and a name of 304 characters must still give a title within the
    // picture.
    const struct {
        const char* name;
        ScanReport report;
    } cases[] = {
        {"nominal", report_of(tape(204, 340))},
        {"clusters close together, as on a fast tape", report_of(tape(198, 319))},
        {"the long cluster beside the threshold", report_of(tape(163, 272))},
        {"slow", report_of(tape(255, 425))},
        {"noise everywhere", report_of(noisy_tape())},
        {"one bin", report_of({{300, 10}})},
        {"no pulse in the bins", report_of({{10, 5}})},
        {"nothing", report_of({})},
        {"a long name", report_of(tape(204, 340), std::string(300, 'x') + ".wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tapescan::HistogramPicture picture = tapescan::lay_out_histogram(c.report);
        for (std::size_t i = 0; i < picture.texts.size(); ++i) {
            const tapescan::TextBox box = picture.texts[i].box();
            SCOPED_TRACE(picture.texts[i].text);
            EXPECT_GE(box.left, 0);
            EXPECT_LE(box.right, picture.width);
            EXPECT_GE(box.top, 0);
            EXPECT_LE(box.bottom, picture.height);
            // Comparing with the earlier texts only checks each pair once.
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(overlap(box, picture.texts[j].box())) << "meets " << picture.texts[j].text;
        }
        for (const tapescan::PictureBar& bar : picture.bars) {
            EXPECT_GT(bar.y, picture.plot_top);  // the tallest too stays below the plot's top
            // The vertical coordinate grows downwards, so a bar's foot is its y plus its height,
            // and every bar has to stand on the axis.
            EXPECT_NEAR(bar.y + bar.height, picture.plot_bottom, 1e-9);
            EXPECT_GE(bar.x, picture.plot_left);
            EXPECT_LE(bar.x + bar.width, picture.plot_right + 1);
        }
        const std::string svg = tapescan::histogram_svg(picture);
        EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
        // A division by zero in the scaling would be printed as one of these words. The search
        // covers the whole SVG, titles included, so a case's recording name must not contain
        // either.
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
    }
}

// The length axis spans the data, with ticks on it and the count axis labelled; the title names
// the recording, escaped for XML and made valid UTF-8.
TEST(HistogramPicture, AxesSpanTheDataAndTheTitleNamesTheFile)
{
    const ScanReport report = report_of(tape(198, 319), "side <A> & \"B\" \xFF.wav");
    // The byte FF never occurs in UTF-8, so the title must show the replacement character in its
    // place, the bytes EF BF BD expected below.
    const tapescan::HistogramPicture picture = tapescan::lay_out_histogram(report);
    std::vector<std::string> texts;
    for (const auto& t : picture.texts) texts.push_back(t.text);
    auto shows = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    std::string all;
    for (const auto& t : texts) all += "[" + t + "]";
    SCOPED_TRACE(all);
    // The clusters at 198 and 319 us call for ticks every 50 us around them; 50 and 1000 must be
    // absent, or the axis would cover far more than the data.
    for (const char* tick : {"200", "250", "300", "350", "400"}) EXPECT_TRUE(shows(tick)) << tick;
    for (const char* far : {"50", "1000"}) EXPECT_FALSE(shows(far)) << far;
    EXPECT_TRUE(shows("0"));
    EXPECT_TRUE(shows("2k"));  // the count axis: 3000 pulses in the tallest bar
    char label[32];
    std::snprintf(label, sizeof label, "short %.0f us", report.clusters.short_us);
    EXPECT_TRUE(shows(label)) << label;
    std::snprintf(label, sizeof label, "long %.0f us", report.clusters.long_us);
    EXPECT_TRUE(shows(label)) << label;
    EXPECT_TRUE(shows("threshold 266 us"));
    const std::string svg = tapescan::histogram_svg(picture);
    EXPECT_NE(svg.find(">Pulse lengths of side &lt;A&gt; &amp; &quot;B&quot; \xEF\xBF\xBD.wav</text>"), std::string::npos) << svg;
}

TEST(ReportJson, HoldsTheReportAndAddsUp)
{
    // The quote, the line break and the two-byte character must survive both the writing and the
    // parsing unchanged.
    ScanReport report = report_of(noisy_tape(), "a \"quoted\"\n\xC3\xA9 name.wav");
    report.channels = 2;
    // The report counts channels from 0 and the document from 1, so this 1 is expected as 2.
    report.channel = 1;
    report.cut_short = true;
    report.announced_seconds = 20;
    const auto parsed = parse_json(tapescan::json_document({tapescan::report_json(report)}, false));
    ASSERT_TRUE(parsed);
    const JsonValue& json = *parsed;
    EXPECT_EQ(json["recording"].text, "a \"quoted\"\n\xC3\xA9 name.wav");
    EXPECT_EQ(json["format"].text, report.format);
    EXPECT_EQ(json["sample_rate"].number, 44100);
    EXPECT_EQ(json["channels"].number, 2);
    EXPECT_EQ(json["channel"].number, 2);
    EXPECT_EQ(json["seconds"].number, 12.5);
    EXPECT_EQ(json["announced_seconds"].number, 20);
    EXPECT_TRUE(json["cut_short"].boolean);
    EXPECT_EQ(json["polarity"].text, "normal");
    EXPECT_TRUE(json["polarity_chosen"].boolean);
    EXPECT_FALSE(json["treble_lifted"].boolean);
    EXPECT_EQ(json["pulses"].number, static_cast<double>(report.pulses));
    // The tolerance of 0.05 leaves room for lengths written with one decimal.
    EXPECT_NEAR(json["clusters"]["short_us"].number, report.clusters.short_us, 0.05);
    EXPECT_NEAR(json["clusters"]["long_us"].number, report.clusters.long_us, 0.05);
    EXPECT_EQ(json["clusters"]["tape_like_pulses"].number, static_cast<double>(report.tape_like_pulses));
    EXPECT_NEAR(json["speed_percent"].number, report.clusters.speed_percent, 0.05);
    double tally = 0;
    for (const char* part : {"shorter", "short", "between", "long", "longer"}) tally += json["tally"][part].number;
    EXPECT_EQ(tally, static_cast<double>(report.pulses));
    const JsonValue& histogram = json["histogram"];
    double binned = histogram["shorter"].number + histogram["longer"].number;
    EXPECT_EQ(histogram["shorter"].number, static_cast<double>(report.pulse_lengths.shorter()));
    for (const JsonValue& bin : histogram["bins"].items) {
        EXPECT_LT(bin["from_us"].number, bin["to_us"].number);
        // Empty bins are left out of the document, so each one listed must hold pulses.
        EXPECT_GT(bin["pulses"].number, 0);
        binned += bin["pulses"].number;
    }
    EXPECT_EQ(binned, static_cast<double>(report.pulses));
    EXPECT_EQ(json["tap_file"].text, "tape.tap");

    // With true as the second argument the document is an array, in which a recording that failed
    // keeps its place as an entry with a status and an error.
    const auto several = parse_json(tapescan::json_document(
        {tapescan::report_json(report), tapescan::failure_json("noise.wav", 6, "noise.wav: no tape signal found")}, true));
    ASSERT_TRUE(several);
    ASSERT_EQ(several->items.size(), 2u);
    EXPECT_EQ(several->items[1]["status"].number, 6);
    EXPECT_EQ(several->items[1]["error"].text, "noise.wav: no tape signal found");
}

// A WAV and an AIFF header as a writer leaves them, then with one field changed per case.
std::vector<std::uint8_t> wav_header(std::uint32_t data_size, std::uint16_t block_align = 4)
{
    std::vector<std::uint8_t> h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                   'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0,  // an odd chunk, padded
                                   'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                                   0, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    // The frame size sits at byte 44: 12 bytes of RIFF header, 12 of the padded LIST chunk, 8 of
    // the fmt chunk's header and 12 into its data. The data size is the last four bytes. A reader
    // that ignores the padding byte after "abc" would look for the next chunk one byte early.
    turbotape::format::write_le16(h.data() + 44, block_align);
    turbotape::format::write_le32(h.data() + h.size() - 4, data_size);
    return h;
}

std::vector<std::uint8_t> aiff_header(std::uint32_t frames)
{
    std::vector<std::uint8_t> h = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18,
                                   0, 1, 0, 0, 0, 0, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    // AIFF numbers are big-endian, so the highest byte comes first: 123456 is written as 00 01 E2
    // 40. The frame count stands in the COMM chunk at byte 22, so no sound data is needed to read
    // it.
    for (int i = 0; i < 4; ++i) h[22 + i] = static_cast<std::uint8_t>(frames >> (24 - 8 * i));
    return h;
}

TEST(HeaderLength, WavAndAiffAnnounceTheirFrames)
{
    auto aifc = aiff_header(500);
    // Changing the last letter of the form type turns AIFF into AIFC; the rest of the header stays
    // as it was.
    aifc[11] = 'C';
    auto not_riff = wav_header(4000);
    not_riff[0] = 'X';
    // A WAV header gives bytes, not frames: 4000 bytes at 4 a frame make 1000, and 4002 make 1000
    // as well, the half frame being dropped. A frame size of 0 has to be caught before that
    // division.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint64_t> frames;
    } cases[] = {
        {"WAV", wav_header(4000), 1000},
        {"WAV, a frame cut in half", wav_header(4002), 1000},
        {"WAV of a stream: size not known", wav_header(0xFFFFFFFF), std::nullopt},
        {"WAV of size 0", wav_header(0), std::nullopt},
        {"WAV without a frame size", wav_header(4000, 0), std::nullopt},
        {"WAV cut inside its header", [] {
             auto h = wav_header(4000);
             // Fifty bytes end in the middle of the "data" chunk's name, after a complete fmt
             // chunk, so the frame size is known but the data size is not.
             h.resize(50);
             return h;
         }(), std::nullopt},
        {"not RIFF", not_riff, std::nullopt},
        {"AIFF", aiff_header(123456), 123456},
        {"AIFF-C", aifc, 500},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional equals only another empty one, so a header that tells nothing cannot
        // pass as one announcing 0 frames.
        EXPECT_EQ(tapescan::frames_in_header(c.bytes), c.frames);
    }
}

}  // namespace
