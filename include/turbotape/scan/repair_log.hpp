// What the pulse meter found wrong with a channel and worked around: clicks it bridged and
// dropouts it measured through, with their places in the recording.
#pragma once

#include <cstdint>
#include <vector>

namespace turbotape::scan {

struct RepairLog {
    // Places beyond this many of each kind are counted but not kept: memory stays bounded on any
    // recording, however noisy.
    static constexpr std::size_t most_places = 1000;

    std::uint64_t clicks = 0;
    std::vector<double> click_seconds;  // where each click began, the first most_places

    std::uint64_t dropouts = 0;
    double longest_dropout_seconds = 0;
    std::vector<double> dropout_seconds;  // where each dropout began, the first most_places

    void add_click(double seconds)
    {
        ++clicks;
        if (click_seconds.size() < most_places) click_seconds.push_back(seconds);
    }
    void add_dropout(double seconds, double length_seconds)
    {
        ++dropouts;
        if (length_seconds > longest_dropout_seconds) longest_dropout_seconds = length_seconds;
        if (dropout_seconds.size() < most_places) dropout_seconds.push_back(seconds);
    }
};

}  // namespace turbotape::scan
