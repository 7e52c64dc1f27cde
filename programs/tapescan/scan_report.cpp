/*
 * Gathers what is known about a finished scan into one ScanReport and words the warning for a
 * recording that ended early. describe_scan combines the input, the outcome and the caller's file
 * list, and settles whether the recording was cut short. cut_short_warning does no such check
 * itself: it goes by the fields set there.
 */
#include "tapescan/scan_report.hpp"

#include <cstdio>
#include <utility>

namespace tapescan {

namespace scan = turbotape::scan;

ScanReport describe_scan(const std::string& recording, const AudioInput& input, const ScanOutcome& outcome,
                         bool polarity_chosen, const std::string& tap_file,
                         std::vector<TapeFile> files)
{
    ScanReport report;
    report.recording = recording;
    report.format = input.format_name();
    report.sample_rate = input.sample_rate();
    report.channels = input.channels();
    report.seconds = static_cast<double>(outcome.frames) / input.sample_rate();
    // libsndfile reads a cut file up to where it ends; the TAP file holds what was there.
    const std::optional<std::uint64_t> announced = input.announced_frames();
    // Either sign is enough. With 576000 frames announced at 48000 Hz and 456000 read, the report
    // says 9.5 s of 12.0 s; when there is no announced count, announced_seconds stays empty and
    // the warning takes its other wording.
    report.cut_short = input.length_lost() || (announced && outcome.frames < *announced);
    if (report.cut_short && announced) report.announced_seconds = static_cast<double>(*announced) / input.sample_rate();
    report.channel = outcome.channel;
    report.polarity = outcome.polarity;
    report.polarity_chosen = polarity_chosen;
    report.equalization = outcome.equalization;
    report.pulses = outcome.pulses;
    // The statistics are kept by polarity, so they must be taken for the one that was written to
    // the TAP file.
    const scan::EdgeStatistics& edge = outcome.analysis.edge(outcome.polarity);
    report.pulse_lengths = edge.all_pulses();
    report.tape_like_pulses = edge.tape_pulses();
    report.clusters = edge.histogram().clusters();
    report.rom_clusters = edge.histogram().rom_clusters();
    // Needs pulse_lengths and clusters, both set above.
    report.tally = report.pulse_lengths.tally(report.clusters);
    report.repairs = outcome.repairs;
    report.tap_file = tap_file;
    report.files = std::move(files);
    return report;
}

std::string cut_short_warning(const ScanReport& report)
{
    if (!report.cut_short) return {};
    char text[160];
    if (report.announced_seconds)
        std::snprintf(text, sizeof text, "the recording ends after %.1f s, its header announces %.1f s", report.seconds,
                      *report.announced_seconds);
    else
        std::snprintf(text, sizeof text, "the recording ends after %.1f s, its header announces no length that can be right",
                      report.seconds);
    return text;
}

}  // namespace tapescan
