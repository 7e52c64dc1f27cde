/*
 * Writes the outcome of a scan as JSON text, built by joining strings. Small helpers format
 * numbers and members, and report_json() and failure_json() each use them to make one object for
 * one recording. json_document() then joins such objects into the final text. The objects
 * therefore end without a newline, which the document adds along with the commas between them.
 * Text that comes from the recording or the tape goes through json_string(), while keys and fixed
 * words are written as they stand.
 */
#include "tapescan/json_report.hpp"

#include <cmath>
#include <cstdio>

#include "tapescan/text_escaping.hpp"

namespace tapescan {

namespace scan = turbotape::scan;
using Histogram = scan::PulseHistogram;

namespace {

// A number as JSON has it: finite, else null.
std::string number(double value, const char* pattern = "%.1f")
{
    // JSON has no notation for infinity or NaN, and printf would write them as bare words that a
    // parser rejects.
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Counts stay integers here, since a double cannot hold every value above 2^53. A plain int would
// fit both overloads equally well and not compile, so such values go through std::to_string
// instead.
std::string number(std::uint64_t value) { return std::to_string(value); }

// The value must already be JSON text, quoted and escaped where it is a string. The last member of
// an object has to be marked, because JSON allows no comma after it.
std::string member(const char* name, const std::string& value, bool last = false)
{
    return std::string("  \"") + name + "\": " + value + (last ? "\n" : ",\n");
}

}  // namespace

std::string report_json(const ScanReport& report)
{
    const scan::PulseTally& tally = report.tally;
    std::string bins;
    for (std::size_t bin = 0; bin < Histogram::bin_count; ++bin) {
        const std::uint64_t n = report.pulse_lengths.count(bin);
        // Empty bins are left out, so a reader has to place a bin by its from_us and to_us and not
        // by its position in the list.
        if (n == 0) continue;
        bins += std::string(bins.empty() ? "" : ",") + "\n      {\"from_us\": " + number(Histogram::bin_low_us(bin), "%.2f") +
                ", \"to_us\": " + number(Histogram::bin_high_us(bin), "%.2f") + ", \"pulses\": " + number(n) + "}";
    }
    std::string json = "{\n";
    json += member("recording", json_string(report.recording));
    json += member("format", json_string(report.format));
    json += member("sample_rate", std::to_string(report.sample_rate));
    json += member("channels", std::to_string(report.channels));
    json += member("seconds", number(report.seconds));
    // null means that no length was announced, which differs from an announced length of 0.
    json += member("announced_seconds", report.announced_seconds ? number(*report.announced_seconds) : "null");
    json += member("cut_short", report.cut_short ? "true" : "false");
    // Channels count from 0 inside the program and from 1 in the report, so channel 0 is written
    // as 1.
    json += member("channel", std::to_string(report.channel + 1));
    json += member("polarity", report.polarity == scan::Polarity::normal ? "\"normal\"" : "\"inverted\"");
    json += member("polarity_chosen", report.polarity_chosen ? "true" : "false");
    json += member("treble_lifted", report.equalization == scan::Equalization::treble_boost ? "true" : "false");
    json += member("pulses", number(report.pulses));
    // This object is written even when no clusters were found; turbo_tape tells whether they were.
    // The ROM clusters below become null in that case.
    json += member("clusters", "{\"short_us\": " + number(report.clusters.short_us) +
                                   ", \"long_us\": " + number(report.clusters.long_us) +
                                   ", \"tape_like_pulses\": " + number(report.tape_like_pulses) +
                                   ", \"turbo_tape\": " + (report.clusters.found ? "true" : "false") +
                                   ", \"count\": " + std::to_string(report.cluster_count()) + "}");
    const scan::RomClusters& rom = report.rom_clusters;
    json += member("rom_clusters",
                   rom.found ? "{\"short_us\": " + number(rom.short_us) + ", \"medium_us\": " + number(rom.medium_us) +
                                   ", \"long_us\": " + number(rom.long_us) + ", \"short\": " + number(rom.short_pulses) +
                                   ", \"medium\": " + number(rom.medium_pulses) + ", \"long\": " + number(rom.long_pulses) +
                                   ", \"speed_percent\": " + number(rom.speed_percent) + "}"
                             : std::string("null"));
    json += member("speed_percent", number(report.clusters.speed_percent));
    json += member("tally", "{\"shorter\": " + number(tally.shorter) + ", \"short\": " + number(tally.short_pulses) +
                                ", \"between\": " + number(tally.between) + ", \"long\": " + number(tally.long_pulses) +
                                ", \"longer\": " + number(tally.longer) + "}");
    json += member("histogram", "{\n    \"shorter\": " + number(report.pulse_lengths.shorter()) +
                                    ",\n    \"longer\": " + number(report.pulse_lengths.longer()) + ",\n    \"bins\": [" +
                                    bins + (bins.empty() ? "]" : "\n    ]") + "\n  }");
    const scan::RepairLog& repairs = report.repairs;
    auto places = [](const std::vector<double>& seconds) {
        std::string list;
        // The places 1.5 and 2.25 give [1.500, 2.250], and an empty list gives [].
        for (double s : seconds) list += (list.empty() ? "" : ", ") + number(s, "%.3f");
        return "[" + list + "]";
    };
    json += member("repairs", "{\"clicks\": " + number(repairs.clicks) + ", \"click_seconds\": " +
                                  places(repairs.click_seconds) + ", \"dropouts\": " + number(repairs.dropouts) +
                                  ", \"longest_dropout_seconds\": " + number(repairs.longest_dropout_seconds, "%.4f") +
                                  ", \"dropout_seconds\": " + places(repairs.dropout_seconds) + "}");
    json += member("tap_file", json_string(report.tap_file));
    std::string files;
    for (const TapeFile& file : report.files) {
        // The addresses are written as decimal numbers, as JSON has no hexadecimal: $0801 appears
        // as 2049.
        files += std::string(files.empty() ? "" : ",") + "\n    {\"format\": " +
                 (file.format == turbotape::decode::BlockFormat::rom ? "\"rom\"" : "\"turbo_tape\"") +
                 ", \"type\": " + json_string(type_name(file)) +
                 ", \"name\": " + json_string(file.header.name.text_without_trailing_spaces()) +
                 ", \"start\": " + std::to_string(file.header.addresses.start()) +
                 ", \"end\": " + std::to_string(file.header.addresses.end()) +
                 ", \"verdict\": " + json_string(verdict_name(file)) +
                 ", \"repaired\": " + (file.repaired ? "true" : "false") + "}";
    }
    // This member carries the last flag; one added after it must take the flag over, or the object
    // would lack a comma.
    json += member("files", "[" + files + (files.empty() ? "]" : "\n  ]"), true);
    return json + "}";
}

// A reader can tell this object from a report by its status and error members, which report_json()
// never writes.
std::string failure_json(const std::string& recording, int status, const std::string& message)
{
    return "{\n" + member("recording", json_string(recording)) + member("status", std::to_string(status)) +
           member("error", json_string(message), true) + "}";
}

std::string json_document(const std::vector<std::string>& objects, bool as_array)
{
    // Without an array only the first object is written and any others are ignored; an empty list
    // gives empty text, not even a newline.
    if (!as_array) return objects.empty() ? std::string() : objects.front() + "\n";
    std::string json = "[";
    // The separator goes before each object, so none trails the last one, and an empty list still
    // closes as a valid empty array.
    for (std::size_t i = 0; i < objects.size(); ++i) json += (i == 0 ? "\n" : ",\n") + objects[i];
    return json + "\n]\n";
}

}  // namespace tapescan
