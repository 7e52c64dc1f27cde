#include "turbotape/scan/live_scan.hpp"

#include <utility>

namespace turbotape::scan {

namespace {

Polarity opposite(Polarity polarity) { return polarity == Polarity::normal ? Polarity::inverted : Polarity::normal; }

}  // namespace

Result<LiveScan> LiveScan::start(double sample_rate, int channels, decode::DecodingHandler& handler,
                                 const ScanSettings& settings)
{
    auto session = ScanSession::start(sample_rate, channels, settings);
    if (!session) return session.error();
    return LiveScan(std::move(session.value()), handler);
}

LiveScan::LiveScan(ScanSession session, decode::DecodingHandler& handler)
    : session_(std::move(session)), decoder_(handler)
{
}

void LiveScan::measure_channel(int channel, std::span<const float> samples)
{
    if (finished_) return;
    if (!choice_) {
        session_.measure_channel(channel, samples);
        return;
    }
    if (session_.chains()[choice_->chain].channel() != channel) return;
    session_.measure_channel(channel, samples);
    drop_untaken();
}

void LiveScan::drop_untaken()
{
    for (std::size_t k = 0; k < session_.chains().size(); ++k)
        for (Polarity p : {Polarity::normal, Polarity::inverted})
            if (TapEncoder* encoder = session_.chains()[k].encoder(p); encoder && (k != choice_->chain || p != choice_->polarity))
                encoder->clear_pending();
}

bool LiveScan::clear(const ScanChoice& leading) const
{
    const PolarityAnalysis& analysis = session_.chains()[leading.chain].analysis();
    const EdgeStatistics& edge = analysis.edge(leading.polarity);
    if (edge.tape_pulses() < decisive_tape_pulses || !analysis.has_tape_signal(leading.polarity)) return false;
    if (session_.settings().polarity) return true;
    const double other_repeats = static_cast<double>(analysis.edge(opposite(leading.polarity)).tape_repeats());
    return static_cast<double>(edge.tape_repeats()) >= decisive_polarity_lead * other_repeats;
}

void LiveScan::take(const ScanChoice& choice)
{
    choice_ = choice;
    drop_untaken();
}

void LiveScan::decode_new_pulses()
{
    if (finished_) return;
    if (!choice_) {
        const ScanChoice leading = session_.leading_choice();
        if (!clear(leading)) return;
        take(leading);
    }
    decode_kept_pulses();
}

void LiveScan::decode_kept_pulses()
{
    const std::span<const std::uint8_t> data = tap_data();
    decoder_.add(data.subspan(decoded_bytes_));
    decoded_bytes_ = data.size();
}

Result<ScanChoice> LiveScan::finish()
{
    if (finished_) return Error{ErrorKind::invalid_input, "the live scan has ended already"};
    finished_ = true;
    if (!choice_) {
        auto chosen = session_.finish();
        if (!chosen) return chosen.error();
        take(*chosen);
    } else {
        // Measures what the meter held back and ends every chain; the reading stays the one
        // taken, whatever the session would choose now.
        (void)session_.finish();
        drop_untaken();
        if (const auto& failed = session_.chains()[choice_->chain].failure(choice_->polarity)) return *failed;
    }
    decode_kept_pulses();
    decoder_.finish();
    return *choice_;
}

std::span<const std::uint8_t> LiveScan::tap_data() const
{
    if (!choice_) return {};
    return session_.chains()[choice_->chain].encoder(choice_->polarity)->pending();
}

}  // namespace turbotape::scan
