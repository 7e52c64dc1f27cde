/*
 * Lays out a finished ScanReport as text for the terminal, section by section, from the
 * recording's format down to the files found on the tape. The histogram is built in two steps:
 * bins are gathered into rows, then each row gets a bar scaled to the fullest one. Numbers go
 * through a printf-style helper with a fixed buffer, while the recording's name, the TAP file's
 * name and the names from the tape are joined as strings, so their length does not matter. Nothing
 * is kept between calls.
 */
#include "tapescan/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tapescan/histogram_view.hpp"

namespace tapescan {

namespace scan = turbotape::scan;

namespace {

using Histogram = scan::PulseHistogram;

constexpr std::size_t bar_width = 50;    // characters of the longest bar
constexpr std::size_t bins_per_row = 2;  // each row of the text histogram covers two bins (about 6 %)

// Text past 255 characters is cut off. The values pass through C variadic arguments, so each must
// have the type its pattern names, and a std::string cannot be given.
std::string format(const char* pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The type behind uint64_t differs between platforms; %llu needs exactly this one.
unsigned long long count(std::uint64_t n) { return static_cast<unsigned long long>(n); }

// "1 pulse", "2 pulses".
std::string pulses(std::uint64_t n) { return format("%llu pulse%s", count(n), n == 1 ? "" : "s"); }

// A C64 name for the terminal: its printable ASCII as it is, every other byte as '?'.
std::string printable(std::string name)
{
    // Where char is signed, bytes from 0x80 up are negative and the first test catches them; where
    // it is unsigned, the second does.
    for (char& c : name)
        if (c < 0x20 || c > 0x7E) c = '?';
    return name;
}

struct Row {
    std::string lengths;  // 16 characters: "    195-  207 us", "  under   195 us"
    std::uint64_t pulses = 0;
};

// The rows of the shown bins, two bins a row from an even bin, with the pulses outside them in a
// row below and a row above.
std::vector<Row> histogram_rows(const Histogram& histogram)
{
    const HistogramView view = view_of(histogram);
    // Rounds outwards to whole rows, taking view.last as one past the last shown bin: 7 and 13
    // become 6 and 14. The cap keeps end within the histogram.
    const std::size_t first = view.first - view.first % bins_per_row;
    const std::size_t end = std::min(first + (view.last - first + bins_per_row - 1) / bins_per_row * bins_per_row,
                                     Histogram::bin_count);
    std::uint64_t below = histogram.shorter(), above = histogram.longer();
    // Bins outside the view join the outer rows, so the rows together still account for every
    // pulse in the histogram.
    for (std::size_t bin = 0; bin < first; ++bin) below += histogram.count(bin);
    for (std::size_t bin = end; bin < Histogram::bin_count; ++bin) above += histogram.count(bin);
    std::vector<Row> rows;
    if (below > 0) rows.push_back({format("  under %5.0f us", Histogram::bin_low_us(first)), below});
    for (std::size_t bin = first; bin < end; bin += bins_per_row) {
        // If the cap left an odd number of bins, the last row covers just one.
        const std::size_t next = std::min(bin + bins_per_row, end);
        Row row{format("  %5.0f-%5.0f us", Histogram::bin_low_us(bin), Histogram::bin_low_us(next)), 0};
        for (std::size_t k = bin; k < next; ++k) row.pulses += histogram.count(k);
        rows.push_back(row);
    }
    if (above > 0) rows.push_back({format("   over %5.0f us", Histogram::bin_low_us(end)), above});
    return rows;
}

std::string text_histogram(const Histogram& histogram)
{
    const std::vector<Row> rows = histogram_rows(histogram);
    // Starting at 1 keeps the division below from dividing by zero when there are no rows.
    std::uint64_t most = 1;
    for (const Row& row : rows) most = std::max(most, row.pulses);
    std::string text;
    for (const Row& row : rows) {
        // Rounding up gives every row with pulses at least one mark: with 1000 as the most, 3
        // pulses make 0.15, so one '#', and 1000 make the full 50.
        const auto bar = static_cast<std::size_t>(std::ceil(static_cast<double>(row.pulses) * bar_width / static_cast<double>(most)));
        text += row.lengths + format(" %9llu ", count(row.pulses)) + std::string(std::min(bar, bar_width), '#') + "\n";
    }
    return text;
}

}  // namespace

std::string report_text(const ScanReport& report, bool list_repair_places)
{
    std::string text = report.recording + ": " + report.format +
                       format(", %d Hz, %d channel%s, %.1f s\n", report.sample_rate, report.channels,
                              report.channels == 1 ? "" : "s", report.seconds);
    // Channels are counted from 0 inside and from 1 on the command line and here.
    if (report.channels > 1) text += format("Channel: %d\n", report.channel + 1);
    text += format("Polarity: %s%s\n", report.polarity == scan::Polarity::normal ? "normal" : "inverted",
                   report.polarity_chosen ? " (chosen from the signal)" : "");
    if (report.equalization == scan::Equalization::treble_boost) text += "Treble lifted: the short pulses were weak\n";
    text += format("Pulses: %llu\n", count(report.pulses));
    // The two Turbo Tape clusters and every pulse against them, unless only the ROM format's are there.
    if (report.clusters.found || !report.rom_clusters.found) {
        // These lines also appear when neither kind of cluster was found; a tape with both kinds
        // gets them and the ROM line.
        const scan::PulseTally& tally = report.tally;
        text += format("Short pulses: %.1f us (%llu), long pulses: %.1f us (%llu), tape speed %.1f %%\n",
                       report.clusters.short_us, count(tally.short_pulses), report.clusters.long_us,
                       count(tally.long_pulses), report.clusters.speed_percent);
        text += "Between the clusters: " + pulses(tally.between) + "\n";
        text += "Outside the clusters: " + pulses(tally.shorter) + format(" shorter, %llu longer\n", count(tally.longer));
    }
    if (const scan::RomClusters& rom = report.rom_clusters; rom.found)
        text += format("ROM-format pulses: short %.1f us (%llu), medium %.1f us (%llu), long %.1f us (%llu), "
                       "tape speed %.1f %%\n",
                       rom.short_us, count(rom.short_pulses), rom.medium_us, count(rom.medium_pulses), rom.long_us,
                       count(rom.long_pulses), rom.speed_percent);
    text += "Cluster lengths and speed from the " + pulses(report.tape_like_pulses) + " of tape-like stretches\n";
    text += "Pulse lengths:\n" + text_histogram(report.pulse_lengths);
    // Adds nothing, not even an empty line, when there were no repairs.
    text += repair_text(report.repairs, list_repair_places);
    text += "Written " + report.tap_file + "\n";
    // An empty list still gets its line, with 0; scan_one passes one when the TAP file could not
    // be listed.
    text += format("Files on the tape: %zu\n", report.files.size());
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        const TapeFile& file = report.files[i];
        const turbotape::AddressBytes& addresses = file.header.addresses;
        text += format("  %zu: %s %s \"", i + 1, format_name(file), type_name(file)) +
                printable(file.header.name.text_without_trailing_spaces()) +
                format("\" $%04X-$%04X, %s%s\n", addresses.start(), addresses.end(), verdict_name(file),
                       file.repaired ? " (repaired from the second copies)" : "");
    }
    return text;
}

// Gives one line for each kind of repair that happened, and an empty string when none did. The
// places are added only on request, but the counts are always there.
std::string repair_text(const scan::RepairLog& repairs, bool list_places)
{
    // ", at 1.234, 5.678 s", and how many more there were than were kept.
    auto places = [&](const std::vector<double>& seconds, std::uint64_t count) {
        if (!list_places || seconds.empty()) return std::string();
        std::string text = ", at";
        for (std::size_t i = 0; i < seconds.size(); ++i) text += format(i == 0 ? " %.3f" : ", %.3f", seconds[i]);
        text += " s";
        // The list may hold fewer places than were counted: two kept out of 5 end in "and 3 more".
        // The test also keeps the unsigned subtraction from wrapping. The parameter count hides
        // the function of that name here, hence the written-out cast.
        if (count > seconds.size()) text += format(" and %llu more", static_cast<unsigned long long>(count - seconds.size()));
        return text;
    };
    std::string text;
    if (repairs.clicks > 0)
        text += format("Clicks bridged: %llu", static_cast<unsigned long long>(repairs.clicks)) +
                places(repairs.click_seconds, repairs.clicks) + "\n";
    // The longest dropout is held in seconds and shown in milliseconds, so 0.0042 prints as 4.2
    // ms.
    if (repairs.dropouts > 0)
        text += format("Dropouts measured through: %llu, the longest %.1f ms", static_cast<unsigned long long>(repairs.dropouts),
                       1000 * repairs.longest_dropout_seconds) +
                places(repairs.dropout_seconds, repairs.dropouts) + "\n";
    return text;
}

}  // namespace tapescan
