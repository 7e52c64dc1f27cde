// The part of a pulse length histogram that the report and the picture show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "turbotape/scan/pulse_statistics.hpp"

namespace tapescan {

struct HistogramView {
    std::size_t first = 0;  // the first bin shown
    std::size_t last = 0;   // one past the last; first == last when there is no pulse in the bins
    std::uint64_t below = 0;  // pulses shorter than the first bin's (those shorter than every bin too)
    std::uint64_t above = 0;  // pulses longer than the last bin's
};

// A bin this many times smaller than the largest one is shown only between bins that are shown:
// stray pulses far from the clusters are counted below and above instead of stretching the view.
constexpr std::uint64_t smallest_shown_share = 2000;

// The bins from the first to the last one that holds at least 1/smallest_shown_share of the
// largest bin's pulses, and what lies outside them.
HistogramView view_of(const turbotape::scan::PulseHistogram& histogram);

}  // namespace tapescan
