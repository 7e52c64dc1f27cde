/*
 * Walks the samples once, remembering the side of the zero line the signal was last on, and notes
 * a time whenever it changes to the wanted side.
 */
#include "tape.hpp"

#include "turbotape/format/tap.hpp"
#include "turbotape/format/wav.hpp"

namespace c64 {

std::vector<double> tape_edges(const std::vector<unsigned char>& samples, std::size_t first,
                               EdgeDirection direction, double speed)
{
    constexpr double cycles_per_sample = double(turbotape::format::tap::pal_clock) / turbotape::format::wav::sample_rate;
    const int silence = turbotape::format::wav::silence;
    std::vector<double> edges;
    int level = 0;  // +1 above the line, -1 below, 0 before the first sample off the line
    for (std::size_t i = first; i < samples.size(); ++i) {
        const int sample = samples[i];
        const int side = sample > silence ? 1 : sample < silence ? -1 : 0;
        if (side == 0 || side == level) continue;
        const bool wanted = (side > 0) == (direction == EdgeDirection::rising);
        // The first sample off the line only sets the level, so samples[i - 1] is never before
        // first.
        if (level != 0 && wanted) {
            const int before = samples[i - 1];
            // Samples 118 and 138 give -10 / -20, a crossing half a sample after i - 1.
            const double position = double(i - 1) + double(before - silence) / double(before - sample);
            edges.push_back((position - double(first)) * cycles_per_sample / speed);
        }
        level = side;
    }
    return edges;
}

}  // namespace c64
