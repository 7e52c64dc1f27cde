// A scan of a stream that is still playing, decoded as it goes: the session's chains measure side
// by side until the signal makes clear which reading to keep; from then on only that chain
// measures, the other readings' TAP data is dropped, and the kept reading's TAP data is decoded
// as it grows, so that each file reaches the handler the moment its data has ended. Nothing here
// grows with the length of the stream but the kept TAP data (a byte a pulse) and what the
// handler keeps of the files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/tap_stream_decoder.hpp"
#include "turbotape/result.hpp"
#include "turbotape/scan/scan_session.hpp"

namespace turbotape::scan {

class LiveScan {
public:
    // The leading reading is taken once this many of its pulses lie in tape-like stretches (a
    // Turbo Tape pilot alone has 5040), so that a burst of tape-like noise does not decide...
    static constexpr std::uint64_t decisive_tape_pulses = 4096;
    // ...and, when the edge direction is to be chosen, once its lengths repeat this many times as
    // often as those of the other direction of its chain. Measured at the wrong edges, a pulse
    // takes the mean length of its neighbours wherever a short and a long one meet: in a pilot
    // (seven short pulses, one long) 6 pulses in 8 repeat one of the two before them instead of
    // 7, a lead of 1.17, which noise only widens.
    static constexpr double decisive_polarity_lead = 1.08;
    // On a ROM-format recording the wrong edges repeat their lengths about as often as the right
    // ones (short and medium merge into a length of their own), so there the lead is taken, by the
    // same measure, in the pulses that fill the format's three clusters and in its short cluster.

    // Whether the signal has made the leading reading of a session clear by these measures.
    static bool clear(const ScanSession& session, const ScanChoice& leading);

    // A live scan of a stream with the given number of channels, at the given rate, whose files go
    // to handler (which must outlive the scan); decoding says which formats are sought. Fails as
    // ScanSession::start does.
    static Result<LiveScan> start(double sample_rate, int channels, decode::DecodingHandler& handler,
                                  const ScanSettings& settings = {}, decode::StreamOptions decoding = {});

    // Measures the next samples of one channel (nothing when the channel is not measured).
    void measure_channel(int channel, std::span<const float> samples);

    // Between blocks, once every channel has measured its samples: takes the leading reading when
    // the signal has made it clear, and decodes the kept reading's pulses since the last call.
    void decode_new_pulses();

    // Ends the stream: takes the reading the session chooses if none was taken while it played,
    // decodes the rest of the kept reading's pulses and ends the decoding (a file cut off by the
    // end reaches the handler as such). Fails as ScanSession::finish does; then no file is decoded
    // unless a reading had been taken.
    Result<ScanChoice> finish();

    // The reading taken, once the signal has made it clear (or the stream has ended).
    const std::optional<ScanChoice>& choice() const { return choice_; }
    // The reading taken, or else the one that leads so far.
    ScanChoice leading() const { return choice_ ? *choice_ : session_.leading_choice(); }
    // The TAP pulse data of the reading taken; empty before.
    std::span<const std::uint8_t> tap_data() const;

    const ScanSession& session() const { return session_; }

private:
    LiveScan(ScanSession session, decode::DecodingHandler& handler, decode::StreamOptions decoding);

    void take(const ScanChoice& choice);
    // Drops the TAP data of every reading but the one taken, as it comes.
    void drop_untaken();
    void decode_kept_pulses();

    ScanSession session_;
    decode::TapStreamDecoder decoder_;
    std::optional<ScanChoice> choice_;
    std::uint64_t decoded_bytes_ = 0;  // of the kept reading's TAP data
    bool finished_ = false;
};

}  // namespace turbotape::scan
