#include "turbotape/decode/wav_pulse_classifier.hpp"

namespace turbotape::decode {

WavPulseClassifier::WavPulseClassifier(io::ByteSource& samples, bool inverted, PulseObserver* observer)
    : samples_(samples), observer_(observer), inverted_(inverted)
{
}

int WavPulseClassifier::pulse()
{
    int length = 0;
    bool reached_min = false;
    int min_at = 0;
    bool up = false;  // the step before the first sample of a pulse counts as falling
    int current = current_;
    int newest = newest_;
    for (;;) {
        const int old = current;
        current = newest;
        const bool old_up = up;
        ++length;
        const int sample = samples_.next();
        if (sample < 0) {
            current_ = current;
            ended_ = true;
            return 1;
        }
        newest = inverted_ ? -1 - sample : sample;
        // Along a flat stretch the direction flips with every sample, so silence reads as turns.
        up = old != current ? old < current : !old_up;
        if (up == old_up) continue;
        // old was a turning point; one step ahead tells whether the turn holds.
        const bool next_up = current < newest ? true : current > newest ? false : up;
        if (up) {
            if (length > 2 && next_up && !reached_min) {
                min_at = length;
                reached_min = true;
            }
        } else if (reached_min && !next_up && length - min_at > 3) {
            break;  // a maximum well after the minimum closes the pulse
        }
    }
    current_ = current;
    newest_ = newest;
    const int value = length > wav_long_pulse_above ? 1 : 0;
    if (measuring_) {
        ++statistics_.count[value];
        statistics_.samples[value] += static_cast<std::uint64_t>(length);
        if (observer_ && is_unexpected_wav_length(length))
            observer_->unexpected_pulse_length(
                {samples_.position(), statistics_.count[0] + statistics_.count[1], length});
    }
    return value;
}

std::uint8_t WavPulseClassifier::next_byte()
{
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 1) | static_cast<unsigned>(pulse());
    return static_cast<std::uint8_t>(value);
}

}  // namespace turbotape::decode
