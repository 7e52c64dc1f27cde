#include "tapescan/histogram_picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tapescan/histogram_view.hpp"
#include "tapescan/text_escaping.hpp"

namespace tapescan {

namespace scan = turbotape::scan;
using Histogram = scan::PulseHistogram;

namespace {

// Sizes in px.
constexpr double picture_width = 720, picture_height = 400;
constexpr double margin_left = 64, margin_right = 24;
constexpr double title_baseline = 24, subtitle_baseline = 42;
constexpr double first_label_baseline = 64, label_row_height = 16;
constexpr double plot_gap = 10;      // between the last row of labels and the plot
constexpr double margin_bottom = 52;  // the length axis: its ticks, labels and title
constexpr double text_gap = 6;        // the least room between two texts on a row
// A text's extent from its size: an average glyph is at most this wide (a little more in bold),
// rises this far above the baseline and reaches this far below.
constexpr double glyph_width = 0.62, bold_glyph_width = 0.68, ascent = 0.8, descent = 0.25;
// The view reaches this far beyond the bins shown and the threshold, as the page's does.
constexpr double view_margin = 1.25;
// The count axis reaches this far beyond the tallest bar, so that it stays below the plot's top.
constexpr double count_headroom = 1.1;
constexpr double least_tick_spacing = 18;  // px between two count ticks
// Length ticks in us, from which those that fit are labelled.
constexpr std::array<double, 23> length_ticks = {50,  60,  70,  80,  90,  100, 120, 150, 200, 250,  300, 350,
                                                 400, 500, 600, 700, 800, 1000, 1200, 1500, 2000, 2500, 3000};
constexpr const char* short_colour = "#4a7fc1";
constexpr const char* long_colour = "#d9822b";
constexpr const char* threshold_colour = "#c0392b";
constexpr const char* grid_colour = "#e4e4e4";
constexpr const char* muted_colour = "#555";

std::size_t code_points(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

double text_width(const std::string& text, double size, bool bold)
{
    return static_cast<double>(code_points(text)) * size * (bold ? bold_glyph_width : glyph_width);
}

bool overlap(const TextBox& a, const TextBox& b, double gap)
{
    return a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom && b.top < a.bottom;
}

std::string format(const char* pattern, auto... values)
{
    char text[128];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// A count as a tick label: 500, 2k, 50k, 1M.
std::string count_label(double n)
{
    if (n >= 1e9) return format("%gG", n / 1e9);
    if (n >= 1e6) return format("%gM", n / 1e6);
    if (n >= 1e3) return format("%gk", n / 1e3);
    return format("%g", n);
}

// The text cut to at most width px, with an ellipsis where it was cut.
std::string fitted(std::string text, double size, bool bold, double width)
{
    if (text_width(text, size, bold) <= width) return text;
    while (!text.empty() && text_width(text + "\u2026", size, bold) > width) {
        std::size_t cut = text.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.erase(cut);
    }
    return text + "\u2026";
}

}  // namespace

TextBox PictureText::box() const
{
    const double length = text_width(text, size, bold);
    const double start = std::strcmp(anchor, "middle") == 0 ? -length / 2 : std::strcmp(anchor, "end") == 0 ? -length : 0;
    if (vertical) return {x - ascent * size, y - start - length, x + descent * size, y - start};
    return {x + start, y - ascent * size, x + start + length, y + descent * size};
}

HistogramPicture lay_out_histogram(const ScanReport& report)
{
    HistogramPicture picture;
    picture.width = picture_width;
    picture.height = picture_height;
    const Histogram& histogram = report.pulse_lengths;
    const HistogramView view = view_of(histogram);
    const double threshold_us = scan::cycles_to_us(scan::decoder_threshold_cycles);

    // The title and what the bars leave out.
    const double text_room = picture_width - 2 * margin_right;
    picture.texts.push_back({margin_right, title_baseline, "start", 15, true, false,
                             fitted("Pulse lengths of " + valid_utf8(report.recording), 15, true, text_room), "#111"});
    std::string subtitle = format("%llu pulse%s", static_cast<unsigned long long>(report.pulses), report.pulses == 1 ? "" : "s");
    if (view.below > 0 || view.above > 0)
        subtitle += format(", of them %llu shorter and %llu longer than shown", static_cast<unsigned long long>(view.below),
                           static_cast<unsigned long long>(view.above));
    picture.texts.push_back({margin_right, subtitle_baseline, "start", 12, false, false, fitted(subtitle, 12, false, text_room),
                             muted_colour});

    // The length axis: logarithmic, over the shown bins and the threshold.
    double low = threshold_us, high = threshold_us;
    if (view.first < view.last) {
        low = std::min(low, Histogram::bin_low_us(view.first));
        high = std::max(high, Histogram::bin_high_us(view.last - 1));
    }
    low = std::max(Histogram::lowest_us, low / view_margin);
    high = std::min(Histogram::bin_high_us(Histogram::bin_count - 1), high * view_margin);
    picture.plot_left = margin_left;
    picture.plot_right = picture_width - margin_right;
    const double plot_width = picture.plot_right - picture.plot_left;
    auto x_of = [&](double us) { return picture.plot_left + std::log(us / low) / std::log(high / low) * plot_width; };

    // Labels above the plot, each on the first row where it meets no other: the clusters and the
    // threshold, which may lie close together.
    struct Label {
        double us;
        std::string text;
        bool threshold;
    };
    std::vector<Label> labels;
    if (report.clusters.short_us > 0) labels.push_back({report.clusters.short_us, format("short %.0f us", report.clusters.short_us), false});
    if (report.clusters.long_us > 0) labels.push_back({report.clusters.long_us, format("long %.0f us", report.clusters.long_us), false});
    labels.push_back({threshold_us, format("threshold %.0f us", threshold_us), true});
    std::vector<PictureText> placed;
    std::size_t rows = 1;
    double threshold_label_bottom = first_label_baseline;
    for (const Label& label : labels) {
        if (!(label.us >= low && label.us <= high)) continue;
        PictureText text{0, 0, "middle", 12, false, false, label.text, label.threshold ? threshold_colour : "#111"};
        const double half = text_width(text.text, 12, false) / 2;
        text.x = std::clamp(x_of(label.us), margin_right + half, picture_width - margin_right - half);
        for (std::size_t row = 0;; ++row) {
            text.y = first_label_baseline + static_cast<double>(row) * label_row_height;
            if (std::none_of(placed.begin(), placed.end(), [&](const PictureText& other) {
                    return overlap(text.box(), other.box(), text_gap);
                })) {
                rows = std::max(rows, row + 1);
                break;
            }
        }
        if (label.threshold) threshold_label_bottom = text.box().bottom;
        placed.push_back(text);
    }
    picture.texts.insert(picture.texts.end(), placed.begin(), placed.end());
    picture.plot_top = first_label_baseline + static_cast<double>(rows - 1) * label_row_height + descent * 12 + plot_gap;
    picture.plot_bottom = picture_height - margin_bottom;
    const double plot_height = picture.plot_bottom - picture.plot_top;

    // The count axis: square roots of the counts, up to a little above the tallest bar.
    std::uint64_t largest = 1;
    for (std::size_t bin = view.first; bin < view.last; ++bin) largest = std::max(largest, histogram.count(bin));
    const double top_count = static_cast<double>(largest) * count_headroom;
    auto y_of = [&](double n) { return picture.plot_bottom - std::sqrt(n / top_count) * plot_height; };

    // Grid lines and labels at round counts, from the top down, where they leave room.
    double last_y = -1e9;
    std::vector<double> counts;
    for (double decade = std::pow(10.0, std::floor(std::log10(top_count))); decade >= 1; decade /= 10)
        for (double step : {5.0, 2.0, 1.0})
            if (step * decade <= top_count) counts.push_back(step * decade);
    for (double n : counts) {
        const double y = y_of(n);
        if (y - last_y < least_tick_spacing || picture.plot_bottom - y < least_tick_spacing) continue;
        last_y = y;
        picture.lines.push_back({picture.plot_left, y, picture.plot_right, y, grid_colour, false});
        picture.texts.push_back({picture.plot_left - 6, y + 4, "end", 11, false, false, count_label(n), muted_colour});
    }
    picture.texts.push_back({picture.plot_left - 6, picture.plot_bottom + 4, "end", 11, false, false, "0", muted_colour});
    picture.texts.push_back({16, (picture.plot_top + picture.plot_bottom) / 2, "middle", 12, false, true,
                             "pulses (square-root scale)", muted_colour});

    // The bars, each bin as wide as the lengths it covers.
    for (std::size_t bin = view.first; bin < view.last; ++bin) {
        const std::uint64_t n = histogram.count(bin);
        if (n == 0) continue;
        const double left = x_of(std::max(low, Histogram::bin_low_us(bin)));
        const double right = x_of(std::min(high, Histogram::bin_high_us(bin)));
        const double top = y_of(static_cast<double>(n));
        const double centre = std::sqrt(Histogram::bin_low_us(bin) * Histogram::bin_high_us(bin));
        picture.bars.push_back({left, top, std::max(1.0, right - left - 0.5), picture.plot_bottom - top, centre > threshold_us});
    }

    // Axes, and length ticks labelled where their labels leave room.
    picture.lines.push_back({picture.plot_left, picture.plot_bottom, picture.plot_right, picture.plot_bottom, "#222", false});
    picture.lines.push_back({picture.plot_left, picture.plot_top, picture.plot_left, picture.plot_bottom, "#222", false});
    std::vector<PictureText> tick_labels;
    for (double us : length_ticks) {
        if (us < low || us > high) continue;
        const double x = x_of(us);
        PictureText text{x, picture.plot_bottom + 17, "middle", 11, false, false, format("%.0f", us), muted_colour};
        if (!tick_labels.empty() && overlap(text.box(), tick_labels.back().box(), text_gap)) continue;
        if (text.box().right > picture_width) continue;
        tick_labels.push_back(text);
        picture.lines.push_back({x, picture.plot_bottom, x, picture.plot_bottom + 5, "#222", false});
    }
    picture.texts.insert(picture.texts.end(), tick_labels.begin(), tick_labels.end());
    picture.texts.push_back({(picture.plot_left + picture.plot_right) / 2, picture_height - 12, "middle", 12, false, false,
                             "pulse length (us, logarithmic scale)", muted_colour});

    // The decoder's threshold: shorter pulses read as 0, longer ones as 1.
    if (threshold_us >= low && threshold_us <= high) {
        const double x = x_of(threshold_us);
        picture.lines.push_back({x, threshold_label_bottom + 2, x, picture.plot_bottom, threshold_colour, true});
    }
    return picture;
}

std::string histogram_svg(const HistogramPicture& picture)
{
    std::string svg = format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                             "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\">\n",
                             picture.width, picture.height, picture.width, picture.height);
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (const PictureLine& line : picture.lines)
        svg += format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\"%s/>\n", line.x1, line.y1, line.x2,
                      line.y2, line.stroke, line.dashed ? " stroke-dasharray=\"5 4\"" : "");
    for (const PictureBar& bar : picture.bars)
        svg += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>\n", bar.x, bar.y, bar.width,
                      bar.height, bar.long_side ? long_colour : short_colour);
    for (const PictureText& text : picture.texts) {
        svg += format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"%.0f\" fill=\"%s\"", text.x, text.y, text.size, text.fill);
        if (std::strcmp(text.anchor, "start") != 0) svg += format(" text-anchor=\"%s\"", text.anchor);
        if (text.bold) svg += " font-weight=\"bold\"";
        if (text.vertical) svg += format(" transform=\"rotate(-90 %.2f %.2f)\"", text.x, text.y);
        svg += '>';
        svg += xml_text(text.text);
        svg += "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace tapescan
