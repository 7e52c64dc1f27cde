// Arbitrary bytes as a made-up scan: a recording's name of any bytes, arbitrary facts about it,
// pulses of arbitrary lengths (no numbers and lengths outside the bins as well) and clusters
// either found in them or made up. tapescan's text report must count every pulse once, its JSON
// document must be valid and add up, and its picture must keep its texts apart and inside it, its
// bars in the plot, and print no number that is not one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/scratch.hpp"
#include "tapescan/histogram_picture.hpp"
#include "tapescan/json_report.hpp"
#include "tapescan/report.hpp"
#include "tests/scan/json_value.hpp"

namespace {

namespace scan = turbotape::scan;
using tapescan::ScanReport;

// Reads the fuzzer's bytes in order; zeros once they run out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::string text(std::size_t length)
    {
        std::string t;
        while (length-- > 0 && !empty()) t += static_cast<char>(byte());
        return t;
    }
    // A length in us: mostly across the bins and beyond them, now and then no number or below zero.
    double length_us()
    {
        const std::uint16_t raw = u16();
        if (raw == 0xFFFF) return std::numeric_limits<double>::quiet_NaN();
        if (raw == 0xFFFE) return -1;
        return raw / 16.0;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The counts of the text histogram's rows (each from the 17th character on) up to "Written ".
std::uint64_t rows_total(const std::string& text)
{
    const std::size_t start = text.find("\nPulse lengths:\n");
    if (start == std::string::npos) fuzz::fail("no histogram in the report");
    std::uint64_t total = 0;
    for (std::size_t at = start + 16; text.compare(at, 8, "Written ") != 0;) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos || end - at < 26) fuzz::fail("a histogram row cut short");
        total += std::stoull(text.substr(at + 16, 10));
        at = end + 1;
    }
    return total;
}

bool overlap(const tapescan::TextBox& a, const tapescan::TextBox& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void check_picture(const ScanReport& report)
{
    const tapescan::HistogramPicture picture = tapescan::lay_out_histogram(report);
    for (std::size_t i = 0; i < picture.texts.size(); ++i) {
        const tapescan::TextBox box = picture.texts[i].box();
        if (!(box.left >= 0 && box.right <= picture.width && box.top >= 0 && box.bottom <= picture.height))
            fuzz::fail("a text outside the picture: " + picture.texts[i].text);
        for (std::size_t j = 0; j < i; ++j)
            if (overlap(box, picture.texts[j].box()))
                fuzz::fail("texts overlap: " + picture.texts[i].text + " and " + picture.texts[j].text);
    }
    for (const tapescan::PictureBar& bar : picture.bars)
        if (!(bar.y > picture.plot_top && bar.x >= picture.plot_left && bar.x + bar.width <= picture.plot_right + 1 &&
              bar.height >= 0))
            fuzz::fail("a bar outside the plot");
    // No attribute and no text but the title (which names the recording) holds a number that is none.
    const std::string svg = tapescan::histogram_svg(picture);
    for (const char* word : {"\"nan", "\"-nan", "\"inf", "\"-inf"})
        if (svg.find(word) != std::string::npos) fuzz::fail(std::string("the picture prints ") + word);
    for (std::size_t i = 1; i < picture.texts.size(); ++i)
        if (picture.texts[i].text.find("nan") != std::string::npos || picture.texts[i].text.find("inf") != std::string::npos)
            fuzz::fail("a text of the picture prints no number: " + picture.texts[i].text);
    // Markup only where it belongs: every '<' opens a tag and every '&' an entity.
    for (std::size_t at = svg.find('&'); at != std::string::npos; at = svg.find('&', at + 1))
        if (svg.compare(at, 5, "&amp;") && svg.compare(at, 4, "&lt;") && svg.compare(at, 4, "&gt;") &&
            svg.compare(at, 6, "&quot;") && svg.compare(at, 6, "&apos;"))
            fuzz::fail("a bare & in the picture");
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1))
        if (svg.compare(at, 4, "<svg") && svg.compare(at, 5, "</svg") && svg.compare(at, 5, "<rect") &&
            svg.compare(at, 5, "<line") && svg.compare(at, 5, "<text") && svg.compare(at, 6, "</text"))
            fuzz::fail("markup in a text of the picture");
    // Valid UTF-8 throughout, as the JSON reader checks it in a string of the picture's bytes.
    std::string as_json = "\"";
    for (const char c : svg) {
        if (c == '"' || c == '\\') as_json += '\\';
        if (c == '\n') as_json += "\\n";
        else if (c == '\t') as_json += "\\t";
        else if (c == '\r') as_json += "\\r";
        else as_json += c;
    }
    if (!scan_test::parse_json(as_json + "\"")) fuzz::fail("the picture is not valid UTF-8, or holds control characters");
}

void check_json(const ScanReport& report)
{
    const auto parsed = scan_test::parse_json(tapescan::json_document({tapescan::report_json(report)}, false));
    if (!parsed) fuzz::fail("the JSON report is not valid JSON");
    const scan_test::JsonValue& json = *parsed;
    if (json["recording"].kind != scan_test::JsonValue::Kind::string) fuzz::fail("no recording name");
    if (json["pulses"].number != static_cast<double>(report.pulses)) fuzz::fail("the pulses differ");
    double binned = json["histogram"]["shorter"].number + json["histogram"]["longer"].number;
    for (const scan_test::JsonValue& bin : json["histogram"]["bins"].items) binned += bin["pulses"].number;
    const scan::PulseHistogram& h = report.pulse_lengths;
    if (binned != static_cast<double>(h.total() + h.shorter() + h.longer())) fuzz::fail("the JSON histogram loses pulses");
    const auto failure = scan_test::parse_json(tapescan::json_document(
        {tapescan::report_json(report), tapescan::failure_json(report.recording, 6, report.recording + ": failed")}, true));
    if (!failure || failure->items.size() != 2 || failure->items[1]["error"].kind != scan_test::JsonValue::Kind::string)
        fuzz::fail("the JSON array is not valid");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes(data, size);
    ScanReport report;
    report.recording = bytes.text(bytes.byte());
    report.format = bytes.text(bytes.byte() % 64);
    report.sample_rate = 22050 + bytes.u16() * 4;
    report.channels = 1 + bytes.byte() % 16;
    report.channel = bytes.byte() % report.channels;
    report.seconds = bytes.u16() / 10.0;
    const std::uint8_t flags = bytes.byte();
    report.polarity = flags & 1 ? scan::Polarity::inverted : scan::Polarity::normal;
    report.polarity_chosen = flags & 2;
    report.equalization = flags & 4 ? scan::Equalization::treble_boost : scan::Equalization::flat;
    report.cut_short = flags & 8;
    if (flags & 16) report.announced_seconds = bytes.u16() * 3.7;
    const bool made_up_clusters = flags & 32;
    report.clusters.short_us = bytes.length_us();
    report.clusters.long_us = bytes.length_us();
    report.clusters.speed_percent = bytes.u16() / 100.0;
    report.tap_file = bytes.text(bytes.byte() % 32);

    // Runs of pulses of one length each, up to 4096 a run.
    while (!bytes.empty()) {
        const double us = bytes.length_us();
        const unsigned count = 1 + (bytes.u16() & 0x0FFF);
        for (unsigned i = 0; i < count; ++i) report.pulse_lengths.add(scan::us_to_cycles(us));
    }
    const scan::PulseHistogram& h = report.pulse_lengths;
    report.pulses = h.total() + h.shorter() + h.longer();
    report.tape_like_pulses = h.total();
    if (!made_up_clusters) report.clusters = h.clusters();
    report.tally = h.tally(report.clusters);
    if (report.tally.total() != report.pulses) fuzz::fail("the tally loses pulses");

    const std::string text = tapescan::report_text(report);
    if (rows_total(text) != report.pulses) fuzz::fail("the histogram's rows do not add up to the pulses");
    check_json(report);
    check_picture(report);
    return 0;
}
