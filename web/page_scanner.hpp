// The page's measuring of pulses: a recording the browser has decoded, fed channel by channel in
// blocks into the TAP file of the scan session's choice, and the histogram the page draws of a
// reading or of a TAP file's pulses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "turbotape/result.hpp"
#include "turbotape/scan/pulse_statistics.hpp"
#include "turbotape/scan/scan_session.hpp"

namespace page {

// A histogram and its clusters as the page draws them; the lengths in µs, 0 for clusters not found.
struct HistogramPicture {
    std::vector<double> edges_us;  // one more than counts
    std::vector<double> counts;
    double short_us = 0;
    double long_us = 0;
    double speed_percent = 0;
    double between = 0;       // pulses between the clusters
    double threshold_us = 0;  // the decoder's threshold between a 0 and a 1
};

HistogramPicture histogram_picture(const turbotape::scan::PulseHistogram& histogram);

// The settings of a scan for the page's polarity choice: "normal", "inverted", or anything else to
// choose from the signal.
turbotape::scan::ScanSettings scan_settings(const std::string& polarity);

// "normal" or "inverted".
const char* polarity_name(turbotape::scan::Polarity polarity);

// One reading of a recording: a channel and edge direction, with its pulses' histogram.
struct Reading {
    HistogramPicture histogram;
    int channel = 0;
    std::string polarity;
    std::uint64_t pulses = 0;
};

// A finished scan: the reading chosen and its TAP file.
struct ScanResult {
    Reading reading;
    std::vector<std::uint8_t> tap;
};

// Measures a recording channel by channel in blocks. Use: refusal() (a recording the scan does not
// take), then for each block and channel, fill block(n) and call measure(channel, n); then finish().
class PulseScanner {
public:
    // polarity: "normal", "inverted", or anything else to choose from the signal.
    PulseScanner(double sample_rate, int channels, const std::string& polarity);

    // Why the scan does not take the recording (its sample rate is too low, say): then nothing is
    // measured and finish() fails with it.
    const std::optional<std::string>& refusal() const { return refusal_; }

    // The block buffer for the next count samples, valid until the next call.
    std::span<float> block(std::size_t count);

    // The channel's chains measure the first count samples of the block buffer (at most all of it).
    void measure(int channel, std::size_t count);

    turbotape::Result<ScanResult> finish();

private:
    std::optional<turbotape::scan::ScanSession> session_;
    std::optional<std::string> refusal_;
    std::vector<float> block_;
};

// The histogram of a TAP file's pulses, read as the decoder reads them.
struct TapMeasurement {
    HistogramPicture histogram;
    std::uint64_t pulses = 0;
};

turbotape::Result<TapMeasurement> measure_tap(std::span<const std::uint8_t> bytes);

// A TAP file of the pulse data given.
std::vector<std::uint8_t> tap_file(std::span<const std::uint8_t> data);

// The message the page shows for a scan's failure to choose a reading.
turbotape::Error scan_failure(const turbotape::Error& error);

}  // namespace page
