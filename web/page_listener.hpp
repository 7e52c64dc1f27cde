// The page's reading of a tape while it plays: the audio input's blocks go through a live scan,
// and each file is listed the moment its data ends, as decode_tap lists it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "page_decoding.hpp"
#include "page_scanner.hpp"
#include "turbotape/result.hpp"
#include "turbotape/scan/live_scan.hpp"

namespace page {

// The files found since the last call, and whether the reading to decode has been taken.
struct Heard {
    std::vector<ListedFile> files;
    bool taken = false;
};

// The reading that leads so far, or the one taken.
struct ListenReading {
    Reading reading;
    bool taken = false;
};

// The end of the input: everything a file read gives.
struct ListenEnd {
    ListenReading reading;
    std::vector<ListedFile> files;      // all of them
    std::vector<ListedFile> new_files;  // those not given by heard()
    // The T64 archive of the programs, nothing without one; an error when it could not be built.
    turbotape::Result<std::optional<std::vector<std::uint8_t>>> t64 = std::optional<std::vector<std::uint8_t>>();
    std::vector<std::uint8_t> tap;
};

// Use: refusal(), then for each block and channel, fill block(n) and call measure(channel, n),
// then heard() for the files found since; picture() whenever the histogram is to be drawn;
// finish() once the input has stopped (once: a second call fails).
class PulseListener {
public:
    // polarity as for PulseScanner.
    PulseListener(double sample_rate, int channels, const std::string& polarity);
    PulseListener(const PulseListener&) = delete;
    PulseListener& operator=(const PulseListener&) = delete;

    // Why the scan does not take the input (its sample rate is too low, say).
    const std::optional<std::string>& refusal() const { return refusal_; }

    // The block buffer for the next count samples, valid until the next call.
    std::span<float> block(std::size_t count);

    // As PulseScanner::measure.
    void measure(int channel, std::size_t count);

    // After the block's channels.
    Heard heard();

    turbotape::Result<ListenReading> picture() const;

    // Fails when no tape signal was heard ("no tape signal found"), or when called again.
    turbotape::Result<ListenEnd> finish();

private:
    std::vector<ListedFile> new_files();
    ListenReading listen_reading(const turbotape::scan::ScanChoice& reading) const;

    PageDecoding decoding_;  // before the scan, which hands it the files
    std::optional<turbotape::scan::LiveScan> live_;
    std::optional<std::string> refusal_;
    std::vector<float> block_;
    std::size_t listed_ = 0;  // files handed out so far
};

}  // namespace page
