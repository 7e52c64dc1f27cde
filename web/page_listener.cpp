/*
 * Decodes a tape while its audio is still coming in. The caller fills the span from block(), has
 * it measured for a channel with measure(), and calls heard() to decode the new pulses and collect
 * the files found since the last call. decoding_ gathers the files over the whole session, and
 * finish() ends the scan and builds the full list, the archive and the TAP file from it.
 */
#include "page_listener.hpp"

#include <algorithm>

#include "turbotape/scan/tap_encoder.hpp"

namespace page {

using namespace turbotape;

PulseListener::PulseListener(double sample_rate, int channels, const std::string& polarity)
{
    // Both formats, as decode_tap reads them.
    auto live = scan::LiveScan::start(sample_rate, channels, decoding_, scan_settings(polarity), {.rom_format = true});
    // Either live_ or refusal_ is set from here on, so the methods that find live_ empty can
    // dereference refusal_.
    if (live) live_.emplace(std::move(live.value()));
    else refusal_ = live.error().detail;
}

std::span<float> PulseListener::block(std::size_t count)
{
    // Resizing can move the buffer, so a span from an earlier call must not be used afterwards.
    block_.resize(count);
    return block_;
}

void PulseListener::measure(int channel, std::size_t count)
{
    // A count past the block (a caller's slip, or a negative number from JavaScript) measures
    // the block, never the memory behind it.
    if (live_) live_->measure_channel(channel, std::span<const float>(block_).first(std::min(count, block_.size())));
}

Heard PulseListener::heard()
{
    if (live_) live_->decode_new_pulses();
    return {new_files(), live_ && live_->choice().has_value()};
}

Result<ListenReading> PulseListener::picture() const
{
    if (!live_) return Error{ErrorKind::invalid_input, *refusal_};
    return listen_reading(live_->leading());
}

Result<ListenEnd> PulseListener::finish()
{
    if (!live_) return Error{ErrorKind::invalid_input, *refusal_};
    // Ends the scan before the results are gathered; a second call gets its error here.
    auto choice = live_->finish();
    if (!choice) return scan_failure(choice.error());
    ListenEnd end;
    end.reading = listen_reading(*choice);
    end.new_files = new_files();
    end.files = decoding_.files();
    end.t64 = decoding_.archive();
    end.tap = tap_file(live_->tap_data());
    return end;
}

std::vector<ListedFile> PulseListener::new_files()
{
    const std::vector<ListedFile>& files = decoding_.files();
    std::vector<ListedFile> fresh(files.begin() + static_cast<std::ptrdiff_t>(listed_), files.end());
    // With two files given out and three found, only the third is copied and the mark moves to 3.
    listed_ = files.size();
    return fresh;
}

ListenReading PulseListener::listen_reading(const scan::ScanChoice& reading) const
{
    const scan::ChainScan& chain = live_->session().chains()[reading.chain];
    ListenReading shown;
    shown.reading.histogram = histogram_picture(chain.analysis().edge(reading.polarity).histogram());
    shown.taken = live_->choice().has_value();
    shown.reading.channel = reading.channel;
    shown.reading.polarity = polarity_name(reading.polarity);
    const scan::TapEncoder* encoder = chain.encoder(reading.polarity);
    // A reading without an encoder counts as 0 pulses.
    shown.reading.pulses = encoder ? encoder->pulses() : 0;
    return shown;
}

}  // namespace page
