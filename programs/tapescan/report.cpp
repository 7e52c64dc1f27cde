#include "tapescan/report.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tapescan {

namespace scan = turbotape::scan;

namespace {

using Histogram = scan::PulseHistogram;

constexpr std::size_t bar_width = 50;   // characters of the longest bar
constexpr std::size_t bins_per_row = 2; // each row of the text histogram covers two bins (about 6 %)

std::string format(const char* pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// First and one past the last bin that holds a pulse (0, 0 when there is none).
std::pair<std::size_t, std::size_t> used_bins(const Histogram& histogram)
{
    std::size_t first = Histogram::bin_count, last = 0;
    for (std::size_t bin = 0; bin < Histogram::bin_count; ++bin) {
        if (histogram.count(bin) == 0) continue;
        first = std::min(first, bin);
        last = bin + 1;
    }
    return first < last ? std::pair{first, last} : std::pair{std::size_t(0), std::size_t(0)};
}

const Histogram& histogram_of(const ScanOutcome& outcome) { return outcome.analysis.edge(outcome.polarity).histogram(); }

std::string text_histogram(const Histogram& histogram)
{
    auto [first, last] = used_bins(histogram);
    first -= first % bins_per_row;
    std::vector<std::uint64_t> rows;
    for (std::size_t bin = first; bin < last; bin += bins_per_row) {
        std::uint64_t n = 0;
        for (std::size_t k = bin; k < std::min(bin + bins_per_row, Histogram::bin_count); ++k) n += histogram.count(k);
        rows.push_back(n);
    }
    const std::uint64_t most = rows.empty() ? 0 : *std::max_element(rows.begin(), rows.end());
    std::string text;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::size_t bin = first + row * bins_per_row;
        const auto bar = static_cast<std::size_t>((rows[row] * bar_width + most - 1) / std::max<std::uint64_t>(most, 1));
        text += format("  %5.0f-%5.0f us %9llu %s\n", Histogram::bin_low_us(bin),
                       Histogram::bin_low_us(std::min(bin + bins_per_row, Histogram::bin_count)),
                       static_cast<unsigned long long>(rows[row]), std::string(bar, '#').c_str());
    }
    return text;
}

}  // namespace

std::string report_text(const std::string& input_name, const AudioInput& input, const ScanOutcome& outcome,
                        bool polarity_chosen, const std::string& output_name, bool list_repair_places)
{
    const double seconds = static_cast<double>(outcome.frames) / input.sample_rate();
    std::string text = format("%s: ", input_name.c_str()) + input.format_name() +
                       format(", %d Hz, %d channel%s, %.1f s\n", input.sample_rate(), input.channels(),
                              input.channels() == 1 ? "" : "s", seconds);
    if (input.channels() > 1) text += format("Channel: %d\n", outcome.channel + 1);
    text += format("Polarity: %s%s\n", outcome.polarity == scan::Polarity::normal ? "normal" : "inverted",
                   polarity_chosen ? " (chosen from the signal)" : "");
    if (outcome.equalization == scan::Equalization::treble_boost) text += "Treble lifted: the short pulses were weak\n";
    text += format("Pulses: %llu\n", static_cast<unsigned long long>(outcome.pulses));
    const scan::Clusters clusters = histogram_of(outcome).clusters();
    text += format("Short pulses: %.1f us (%llu), long pulses: %.1f us (%llu), tape speed %.1f %%\n",
                   clusters.short_us, static_cast<unsigned long long>(clusters.short_pulses), clusters.long_us,
                   static_cast<unsigned long long>(clusters.long_pulses), clusters.speed_percent);
    text += format("Between the clusters: %llu pulses\n", static_cast<unsigned long long>(clusters.between));
    text += "Pulse lengths:\n" + text_histogram(histogram_of(outcome));
    text += repair_text(outcome.repairs, list_repair_places);
    text += "Written " + output_name + "\n";
    return text;
}

std::string repair_text(const scan::RepairLog& repairs, bool list_places)
{
    // ", at 1.234, 5.678 s", and how many more there were than were kept.
    auto places = [&](const std::vector<double>& seconds, std::uint64_t count) {
        if (!list_places || seconds.empty()) return std::string();
        std::string text = ", at";
        for (std::size_t i = 0; i < seconds.size(); ++i) text += format(i == 0 ? " %.3f" : ", %.3f", seconds[i]);
        text += " s";
        if (count > seconds.size()) text += format(" and %llu more", static_cast<unsigned long long>(count - seconds.size()));
        return text;
    };
    std::string text;
    if (repairs.clicks > 0)
        text += format("Clicks bridged: %llu", static_cast<unsigned long long>(repairs.clicks)) +
                places(repairs.click_seconds, repairs.clicks) + "\n";
    if (repairs.dropouts > 0)
        text += format("Dropouts measured through: %llu, the longest %.1f ms", static_cast<unsigned long long>(repairs.dropouts),
                       1000 * repairs.longest_dropout_seconds) +
                places(repairs.dropout_seconds, repairs.dropouts) + "\n";
    return text;
}

std::string histogram_svg(const ScanOutcome& outcome)
{
    constexpr double width = 720, height = 360, left = 60, right = 20, top = 20, bottom = 50;
    constexpr double axis_low_us = 0, axis_high_us = 1000, tick_us = 100;
    const Histogram& histogram = histogram_of(outcome);
    std::uint64_t most = 1;
    for (std::size_t bin = 0; bin < Histogram::bin_count; ++bin) most = std::max(most, histogram.count(bin));
    auto x_of = [&](double us) {
        return left + (std::clamp(us, axis_low_us, axis_high_us) - axis_low_us) / (axis_high_us - axis_low_us) *
                          (width - left - right);
    };
    auto y_of = [&](double n) { return height - bottom - n / static_cast<double>(most) * (height - top - bottom); };

    std::string svg = format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                             "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
                             width, height, width, height);
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // Bars: each bin as wide as the lengths it covers.
    for (std::size_t bin = 0; bin < Histogram::bin_count; ++bin) {
        if (histogram.count(bin) == 0 || Histogram::bin_low_us(bin) >= axis_high_us) continue;
        const double x0 = x_of(Histogram::bin_low_us(bin)), x1 = x_of(Histogram::bin_high_us(bin));
        const double y = y_of(static_cast<double>(histogram.count(bin)));
        svg += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"steelblue\"/>\n", x0, y,
                      std::max(x1 - x0, 0.5), height - bottom - y);
    }
    // Axes, ticks every 100 us.
    svg += format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"black\"/>\n", left,
                  height - bottom, width - right, height - bottom);
    svg += format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"black\"/>\n", left, top, left,
                  height - bottom);
    for (double us = axis_low_us; us <= axis_high_us; us += tick_us)
        svg += format("<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%.0f</text>\n", x_of(us),
                      height - bottom + 16, us);
    svg += format("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">pulse length (us)</text>\n",
                  (left + width - right) / 2, height - 12);
    svg += format("<text x=\"14\" y=\"%.0f\" text-anchor=\"middle\" transform=\"rotate(-90 14 %.0f)\">pulses"
                  " (max %llu)</text>\n",
                  (top + height - bottom) / 2, (top + height - bottom) / 2, static_cast<unsigned long long>(most));
    // The decoder's threshold and the clusters.
    const double threshold = x_of(scan::cycles_to_us(scan::decoder_threshold_cycles));
    svg += format("<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" stroke=\"red\" stroke-dasharray=\"4 3\"/>\n",
                  threshold, top, threshold, height - bottom);
    svg += format("<text x=\"%.2f\" y=\"%.0f\" fill=\"red\">threshold %.0f us</text>\n", threshold + 4, top + 12,
                  scan::cycles_to_us(scan::decoder_threshold_cycles));
    const scan::Clusters clusters = histogram.clusters();
    for (auto [name, us] : {std::pair{"short", clusters.short_us}, std::pair{"long", clusters.long_us}}) {
        if (us <= 0) continue;
        svg += format("<text x=\"%.2f\" y=\"%.0f\" text-anchor=\"middle\">%s %.0f us</text>\n", x_of(us), top + 30,
                      name, us);
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace tapescan
