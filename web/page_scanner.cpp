/*
 * Feeds decoded audio to a scan session and turns its choice into a TAP file with a drawable
 * histogram. Samples pass through one shared block buffer into the session, and finish() asks the
 * session which chain and polarity to use, then collects that chain's encoded pulses and
 * statistics. measure_tap reaches the same kind of picture from an existing TAP file, without a
 * session.
 */
#include "page_scanner.hpp"

#include <algorithm>

#include "decode/tap_pulse_reader.hpp"
#include "turbotape/format/tap.hpp"
#include "turbotape/io/byte_source.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace page {

using namespace turbotape;

HistogramPicture histogram_picture(const scan::PulseHistogram& histogram)
{
    HistogramPicture picture;
    // Each bin adds its lower edge, and the last bin's upper edge closes the list after the loop:
    // 3 bins would give 4 edges.
    for (std::size_t bin = 0; bin < scan::PulseHistogram::bin_count; ++bin) {
        picture.edges_us.push_back(scan::PulseHistogram::bin_low_us(bin));
        picture.counts.push_back(double(histogram.count(bin)));
    }
    picture.edges_us.push_back(scan::PulseHistogram::bin_high_us(scan::PulseHistogram::bin_count - 1));
    const scan::Clusters clusters = histogram.clusters();
    // Without clusters the two lengths and the speed stay 0, while between and the threshold are
    // filled in either way.
    if (clusters.found) {
        picture.short_us = clusters.short_us;
        picture.long_us = clusters.long_us;
        picture.speed_percent = clusters.speed_percent;
    }
    picture.between = double(clusters.between);
    picture.threshold_us = scan::cycles_to_us(scan::decoder_threshold_cycles);
    return picture;
}

scan::ScanSettings scan_settings(const std::string& polarity)
{
    scan::ScanSettings settings;
    // Any other string matches neither test and leaves the default polarity of ScanSettings.
    if (polarity == "normal") settings.polarity = scan::Polarity::normal;
    if (polarity == "inverted") settings.polarity = scan::Polarity::inverted;
    return settings;
}

const char* polarity_name(scan::Polarity polarity)
{
    return polarity == scan::Polarity::normal ? "normal" : "inverted";
}

std::vector<std::uint8_t> tap_file(std::span<const std::uint8_t> data)
{
    const auto header = scan::tap_header(static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> tap(header.size() + data.size());
    std::copy(header.begin(), header.end(), tap.begin());
    std::copy(data.begin(), data.end(), tap.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return tap;
}

// Only the message changes; the kind is kept, so callers can still tell a limit from other
// failures.
Error scan_failure(const Error& error)
{
    if (error.kind == ErrorKind::limit_reached) return {error.kind, "the TAP file would be too long: " + error.detail};
    return error;
}

PulseScanner::PulseScanner(double sample_rate, int channels, const std::string& polarity)
{
    // Exactly one of session_ and refusal_ is set from here on; finish() relies on this when it
    // dereferences refusal_.
    auto session = scan::ScanSession::start(sample_rate, channels, scan_settings(polarity));
    if (session) session_.emplace(std::move(session.value()));
    else refusal_ = session.error().detail;
}

std::span<float> PulseScanner::block(std::size_t count)
{
    // Resizing can move the storage, which is why an earlier span must not be kept. All channels
    // share this buffer, so each is filled and measured before the next.
    block_.resize(count);
    return block_;
}

void PulseScanner::measure(int channel, std::size_t count)
{
    // A count past the block (a caller's slip, or a negative number from JavaScript) measures
    // the block, never the memory behind it.
    if (session_) session_->measure_channel(channel, std::span<const float>(block_).first(std::min(count, block_.size())));
}

Result<ScanResult> PulseScanner::finish()
{
    if (!session_) return Error{ErrorKind::invalid_input, *refusal_};
    auto choice = session_->finish();
    if (!choice) return scan_failure(choice.error());
    // A reference into session_, which stays in place until the result is built.
    const scan::ChainScan& chain = session_->chains()[choice->chain];
    const scan::Polarity polarity = choice->polarity;

    const scan::TapEncoder& encoder = *chain.encoder(polarity);
    ScanResult result;
    // No bytes are taken from the encoder before this point, so pending() supplies the pulse data
    // for the whole file.
    result.tap = tap_file(encoder.pending());
    result.reading.histogram = histogram_picture(chain.analysis().edge(polarity).histogram());
    result.reading.channel = choice->channel;
    result.reading.polarity = polarity_name(polarity);
    result.reading.pulses = encoder.pulses();
    return result;
}

Result<TapMeasurement> measure_tap(std::span<const std::uint8_t> bytes)
{
    namespace tap = format::tap;
    // Must come before the version byte is read and the source is placed at the pulse data.
    if (bytes.size() < tap::header_size) return Error{ErrorKind::invalid_input, "the TAP file is shorter than its header"};
    io::MemorySource pulses(bytes, tap::pulses_offset);
    scan::EdgeStatistics statistics;
    TapMeasurement measurement;
    // The version byte decides how long pulses are coded, so each read needs it. An empty result
    // ends the loop; a file with only a header gives 0 pulses.
    while (const auto cycles = decode::read_tap_pulse(pulses, bytes[tap::version_offset])) {
        statistics.add(double(*cycles));
        ++measurement.pulses;
    }
    statistics.finish();
    measurement.histogram = histogram_picture(statistics.histogram());
    return measurement;
}

}  // namespace page
