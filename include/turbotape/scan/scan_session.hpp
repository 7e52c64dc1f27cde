// One scan of a recording, from its first block to the choice of what to keep: a pulse meter for
// every channel wanted, and the chains it measures (each channel flat and with the treble lifted,
// each encoding the edge directions wanted), fed block by block until the caller says the stream has ended. The length
// of the stream need not be known in advance: nothing here grows with it but the candidates' TAP
// data, whose pending bytes the caller may move out as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "turbotape/result.hpp"
#include "turbotape/scan/chain_scan.hpp"
#include "turbotape/scan/pulse_sink.hpp"
#include "turbotape/scan/repair_log.hpp"

namespace turbotape::scan {

class PulseMeter;

struct ScanSettings {
    std::optional<int> channel;        // the only channel to measure, from 0; none: every one
    std::optional<Polarity> polarity;  // the only direction to encode; none: both, one is chosen
};

// What a finished scan keeps: one chain and one edge direction of it.
struct ScanChoice {
    std::size_t chain = 0;  // index into ScanSession::chains()
    int channel = 0;        // that chain's channel, from 0
    Equalization equalization = Equalization::flat;
    Polarity polarity = Polarity::normal;
    RepairLog repairs;      // what that chain's channel needed repaired
};

class ScanSession {
public:
    // Below this rate (in Hz) the shortest pulses (204 us) span too few samples to be placed well,
    // and the band limit's 9 kHz corner would come too close to half the rate.
    static constexpr double lowest_sample_rate = 22050;
    // Above this rate (in Hz) the measuring's windows and the click bridge's shapes, which span
    // fixed lengths of time, would take memory out of all proportion (hundreds of megabytes at a
    // few MHz); recordings are made at up to 384 kHz.
    static constexpr double highest_sample_rate = 768000;

    // A scan of a recording with the given number of channels, at the given rate. Fails with
    // unsupported_format when the rate is below lowest_sample_rate or above highest_sample_rate, and with invalid_input when
    // there is no channel or the settings name one the recording lacks.
    static Result<ScanSession> start(double sample_rate, int channels, const ScanSettings& settings = {});
    ScanSession(ScanSession&&) noexcept;  // the meters keep no pointer into the session
    ScanSession& operator=(ScanSession&&) noexcept;
    ~ScanSession();

    double sample_rate() const { return sample_rate_; }
    int channels() const { return channels_; }
    const ScanSettings& settings() const { return settings_; }

    // Every candidate chain; each one's encoders hold the TAP data of its directions.
    std::span<ChainScan> chains() { return chains_; }
    std::span<const ChainScan> chains() const { return chains_; }

    // The channels measured (one or all), position counting them from 0: the chains of position p
    // are chains()[2 p] (flat) and chains()[2 p + 1] (lifted).
    std::size_t measured_channels() const { return meters_.size(); }
    // Measures a block of interleaved frames of every channel through every chain.
    void measure(std::span<const float> frames);
    // Measures one measured channel (both its chains) in a block of interleaved frames of every
    // channel. Channels share nothing, so a caller may measure each on a thread of its own.
    void measure_frames_of(std::size_t position, std::span<const float> frames) { measure_frames_of(position, 1, frames); }
    // The same for count measured channels from position first on, measured together: two
    // channels on one thread cost less than each on its own, or one after the other.
    void measure_frames_of(std::size_t first, std::size_t count, std::span<const float> frames);
    // Samples of a measured channel measured so far, and what its meter repaired so far.
    std::uint64_t samples_measured(std::size_t position) const;
    const RepairLog& repairs(std::size_t position) const;
    // Measures a block of one channel's samples through that channel's chains; nothing when the
    // channel is not measured. For callers that hold the channels apart.
    void measure_channel(int channel, std::span<const float> samples);

    // Ends the stream and chooses: of the channels measured, the one with the stronger tape signal
    // (the first on a tie), through its better chain (see best_reading), between the edges the
    // settings give or else those whose lengths cluster more tightly (normal on a tie). Fails with
    // invalid_input ("no tape signal found") when that reading holds no tape signal, and with
    // limit_reached when its TAP data would pass 4 GiB.
    Result<ScanChoice> finish();

    // The choice finish() would make from the statistics so far, while the stream goes on (the
    // pulses of each direction's unfinished window left out), whether or not it holds a tape signal.
    ScanChoice leading_choice() const;

private:
    ScanSession(double sample_rate, int channels, const ScanSettings& settings);

    // The chains lie channel by channel, each channel's flat chain followed by its lifted one;
    // position counts the channels measured.
    static std::size_t chain_index(std::size_t position, Equalization equalization)
    {
        return 2 * position + static_cast<std::size_t>(equalization_index(equalization));
    }

    double sample_rate_;
    int channels_;
    ScanSettings settings_;
    std::vector<ChainScan> chains_;
    std::vector<std::unique_ptr<PulseMeter>> meters_;  // by position; held apart, so that the meter stays private
    bool finished_ = false;
};

}  // namespace turbotape::scan
