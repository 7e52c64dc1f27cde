/*
 * Narrows a histogram to its well-filled bins: one pass finds the largest count, a second the
 * outermost bins close enough to it, and the pulses outside are summed.
 */
#include "tapescan/histogram_view.hpp"

#include <algorithm>

namespace tapescan {

using turbotape::scan::PulseHistogram;

HistogramView view_of(const PulseHistogram& histogram)
{
    std::uint64_t largest = 0;
    for (std::size_t bin = 0; bin < PulseHistogram::bin_count; ++bin) largest = std::max(largest, histogram.count(bin));
    HistogramView view;
    view.first = PulseHistogram::bin_count;
    for (std::size_t bin = 0; bin < PulseHistogram::bin_count; ++bin) {
        // If the largest bin holds 5000 pulses, the least count shown is 2 + 1 = 3.
        const std::uint64_t n = histogram.count(bin);
        // n * share >= largest, without overflow.
        if (n == 0 || n < largest / smallest_shown_share + (largest % smallest_shown_share != 0)) continue;
        view.first = std::min(view.first, bin);
        view.last = bin + 1;
    }
    // Nothing qualified, which means every bin is empty.
    if (view.last == 0) view.first = 0;
    view.below = histogram.shorter();
    view.above = histogram.longer();
    for (std::size_t bin = 0; bin < view.first; ++bin) view.below += histogram.count(bin);
    for (std::size_t bin = view.last; bin < PulseHistogram::bin_count; ++bin) view.above += histogram.count(bin);
    return view;
}

}  // namespace tapescan
