#include "turbotape/scan/live_scan.hpp"

#include <utility>

namespace turbotape::scan {

namespace {

Polarity opposite(Polarity polarity) { return polarity == Polarity::normal ? Polarity::inverted : Polarity::normal; }

// Whether one direction's pulses fill the ROM format's three clusters by lead times as many as the
// other's do. Its short cluster must lead as well, whether the other's three are all there or not:
// measured at the wrong edges, short and medium pulses merge into a length that can make clusters
// of their own, the third still missing in the right direction for want of long pulses; the
// leaders' short pulses come out whole only at the right edges.
bool rom_clusters_lead(const EdgeStatistics& edge, const EdgeStatistics& other, double lead)
{
    const RomClusters mine = edge.histogram().rom_clusters(), theirs = other.histogram().rom_clusters();
    if (!mine.found) return false;
    auto total = [](const RomClusters& c) {
        return c.found ? static_cast<double>(c.short_pulses + c.medium_pulses + c.long_pulses) : 0.0;
    };
    return total(mine) >= lead * total(theirs) &&
           static_cast<double>(mine.short_pulses) >= lead * static_cast<double>(theirs.short_pulses);
}

}  // namespace

Result<LiveScan> LiveScan::start(double sample_rate, int channels, decode::DecodingHandler& handler,
                                 const ScanSettings& settings, decode::StreamOptions decoding)
{
    auto session = ScanSession::start(sample_rate, channels, settings);
    if (!session) return session.error();
    return LiveScan(std::move(session.value()), handler, decoding);
}

LiveScan::LiveScan(ScanSession session, decode::DecodingHandler& handler, decode::StreamOptions decoding)
    : session_(std::move(session)), decoder_(handler, 1, decoding)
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

bool LiveScan::clear(const ScanSession& session, const ScanChoice& leading)
{
    const PolarityAnalysis& analysis = session.chains()[leading.chain].analysis();
    const EdgeStatistics& edge = analysis.edge(leading.polarity);
    if (edge.tape_pulses() < decisive_tape_pulses || !analysis.has_tape_signal(leading.polarity)) return false;
    if (session.settings().polarity) return true;
    const EdgeStatistics& other = analysis.edge(opposite(leading.polarity));
    if (static_cast<double>(edge.tape_repeats()) >= decisive_polarity_lead * static_cast<double>(other.tape_repeats()))
        return true;
    return rom_clusters_lead(edge, other, decisive_polarity_lead);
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
        if (!clear(session_, leading)) return;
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
