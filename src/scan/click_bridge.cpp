#include "scan/click_bridge.hpp"

#include <algorithm>
#include <cmath>

#include "scan/filters.hpp"

namespace turbotape::scan {

namespace {

constexpr double pi = 3.14159265358979323846;
// The level a click is judged against: the signal's peaks, decaying with this time constant (in
// seconds), as they were before the click began (back_reach_ samples before it was noticed).
constexpr double level_time_constant = 0.005;
// A new click is suspected only once the signal has fallen back below this share of the mark.
constexpr double calm_share = 0.5;
// Below this level (-80 dBFS, as the pulse meter's silence) there are no pulses beside a click.
constexpr double quietest_level = 1e-4;
// The most bumps one click is taken apart into.
constexpr int bumps_per_click = 3;
// The finer fit: this many widths on each side of the coarse one, up to half a width step away,
// and starts at this many places per sample.
constexpr int refine_steps = 3;
constexpr int refine_phases = 4;

}  // namespace

ClickBridge::Shape ClickBridge::make_shape(double width, double offset) const
{
    Shape shape;
    shape.width = width;
    // The bump, beginning offset samples into the shape, through fresh copies of the chains'
    // filters, as FilterCascade runs them.
    FilterCascade filters = filters_;
    const std::size_t length = std::max(longest_, static_cast<std::size_t>(width + offset) + 2);
    shape.flat.resize(length);
    shape.lifted.resize(length);
    for (std::size_t i = 0; i < length + FilterCascade::lifted_delay; ++i) {
        const double t = (static_cast<double>(i) - offset) / width;
        const double x = t > 0 && t < 1 ? 0.5 - 0.5 * std::cos(2 * pi * t) : 0.0;
        const auto out = filters.process(x);
        if (i >= FilterCascade::flat_delay && i - FilterCascade::flat_delay < length)
            shape.flat[i - FilterCascade::flat_delay] = out.flat;
        if (i >= FilterCascade::lifted_delay) shape.lifted[i - FilterCascade::lifted_delay] = out.lifted;
    }
    for (double v : shape.flat) shape.energy += v * v, shape.peak = std::max(shape.peak, std::fabs(v));
    return shape;
}

std::int64_t ClickBridge::fit_length(const Shape& shape) const
{
    return std::min<std::int64_t>(static_cast<std::int64_t>(shape.flat.size()),
                                  static_cast<std::int64_t>(std::ceil(shape.width)) + static_cast<std::int64_t>(lead_));
}

ClickBridge::ClickBridge(double sample_rate)
    : filters_(sample_rate),
      lead_(std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(lead_seconds * sample_rate)))),
      longest_(static_cast<std::size_t>(std::ceil(longest_fit_seconds * sample_rate))),
      one_sided_after_(static_cast<std::size_t>(std::ceil(1e-3 * sample_rate))),
      level_decay_(std::exp(-1 / (level_time_constant * sample_rate)))
{
    double widest = 0;
    for (double seconds = narrowest_seconds; seconds <= widest_seconds * 1.0001; seconds *= width_step) {
        shapes_.push_back(make_shape(seconds * sample_rate, 0));
        widest = std::max(widest, shapes_.back().width);
    }
    back_reach_ = static_cast<std::size_t>(std::ceil(widest)) + lead_ + 2;
    ahead_reach_ = longest_ + static_cast<std::size_t>(std::ceil(widest)) + 4;
    past_levels_.assign(back_reach_ / watch_group + 2, 0.0);
    // A sample k into its group decays over the rest of it to the group's end.
    group_weights_.resize(watch_group);
    for (std::size_t k = 0; k < watch_group; ++k)
        group_weights_[k] = std::pow(level_decay_, static_cast<double>(watch_group - 1 - k));
    group_decay_ = std::pow(level_decay_, static_cast<double>(watch_group));
}

void ClickBridge::watch(const std::vector<double>& flat, std::int64_t buffer_start, std::int64_t first_time)
{
    // The samples go by in groups of watch_group, counted from the start of the recording: the
    // level is kept at each group's end (the peak of its samples, each decayed to there, and of
    // the level before), and a click is judged against the level at the end of a group at least
    // back_reach_ samples earlier. Only a group that holds a sample above that mark, or follows
    // one, is looked at sample by sample.
    auto i = static_cast<std::size_t>(first_time - buffer_start);
    while (i < flat.size()) {
        // Times begin a few samples before zero (the filters' delay), so the remainder is taken
        // as a non-negative one.
        const auto group = static_cast<std::int64_t>(watch_group);
        const auto position = static_cast<std::size_t>(((buffer_start + static_cast<std::int64_t>(i)) % group + group) % group);
        const std::size_t n = std::min(watch_group - position, flat.size() - i);
        const double* y = flat.data() + i;
        const double level = past_levels_[next_level_];
        const double mark = suspicious_per_level * level;
        const double* weight = group_weights_.data() + position;
        double loudest = 0, decayed = group_peak_;
        for (std::size_t k = 0; k < n; ++k) {
            const double magnitude = std::fabs(y[k]);
            loudest = std::max(loudest, magnitude);
            decayed = std::max(decayed, magnitude * weight[k]);
        }
        group_peak_ = decayed;
        if (suspicious_ || loudest > mark) [[unlikely]] {
            for (std::size_t k = 0; k < n; ++k) {
                const double magnitude = std::fabs(y[k]);
                if (!suspicious_ && magnitude > mark) {
                    suspicious_ = true;
                    suspects_.push_back({buffer_start + static_cast<std::int64_t>(i + k), level});
                } else if (suspicious_ && magnitude < calm_share * mark) {
                    suspicious_ = false;
                }
            }
        }
        if (position + n == watch_group) {
            level_ = std::max(level_ * group_decay_, group_peak_);
            group_peak_ = 0;
            past_levels_[next_level_] = level_;
            next_level_ = next_level_ + 1 == past_levels_.size() ? 0 : next_level_ + 1;
        }
        i += n;
    }
}

void ClickBridge::repair(std::vector<double>& flat, std::vector<double>& lifted, std::int64_t buffer_start,
                         bool final, double sample_rate, RepairLog& log)
{
    const std::int64_t newest = buffer_start + static_cast<std::int64_t>(lifted.size());
    while (!suspects_.empty() &&
           (final || suspects_.front().time + static_cast<std::int64_t>(ahead_reach_) <= newest)) {
        // A click that no single bump explains (a sharp one, or one of odd shape) is taken out
        // bump by bump.
        bool found = false;
        for (int bump = 0; bump < bumps_per_click && take_out_bump(flat, lifted, buffer_start, suspects_.front()); ++bump)
            found = true;
        if (found) log.add_click(static_cast<double>(suspects_.front().time) / sample_rate);
        suspects_.pop_front();
    }
}

bool ClickBridge::take_out_bump(std::vector<double>& flat, std::vector<double>& lifted, std::int64_t buffer_start,
                                const Suspect& suspect)
{
    const auto size = static_cast<std::int64_t>(lifted.size());
    const std::int64_t noticed = suspect.time - buffer_start;
    // The best bump: the one whose filtered shape takes the most energy out of the signal.
    const Shape* best = nullptr;
    std::int64_t best_start = 0;
    double best_score = 0, best_height = 0;
    for (const Shape& shape : shapes_) {
        const auto width = static_cast<std::int64_t>(std::ceil(shape.width));
        const std::int64_t step = std::max<std::int64_t>(1, width / 8);
        const std::int64_t earliest = std::max<std::int64_t>(0, noticed - width - static_cast<std::int64_t>(lead_));
        for (std::int64_t start = earliest; start <= noticed; start += step) {
            // Fitted where the bump itself lies: over its tail the pulses would outweigh it.
            const std::int64_t length = std::min<std::int64_t>(fit_length(shape), size - start);
            if (length <= width) continue;
            double dot = 0, energy = 0;
            for (std::int64_t i = 0; i < length; ++i) {
                dot += flat[static_cast<std::size_t>(start + i)] * shape.flat[static_cast<std::size_t>(i)];
                energy += shape.flat[static_cast<std::size_t>(i)] * shape.flat[static_cast<std::size_t>(i)];
            }
            if (energy <= 0) continue;
            const double score = dot * dot / energy;
            if (score > best_score) best = &shape, best_start = start, best_score = score, best_height = dot / energy;
        }
    }
    if (best == nullptr) return false;
    // Then finer: widths between the neighbours of the best, starts between samples. A click is
    // far louder than the pulses, so the little the coarse fit misses would still shift them.
    Shape refined;
    double refined_score = best_score;
    const double coarse_width = best->width;
    const std::int64_t coarse_start = best_start;
    for (int w = -refine_steps; w <= refine_steps; ++w) {
        const double width = coarse_width * std::pow(width_step, static_cast<double>(w) / (2 * refine_steps));
        for (int o = 0; o < 2 * refine_phases; ++o) {
            // Starts from a sample before the coarse one to a sample after it.
            const double offset = static_cast<double>(o) / refine_phases;
            const std::int64_t start = coarse_start - 1;
            if (start < 0) continue;
            Shape shape = make_shape(width, offset);
            // Fitted where the bump itself lies: over its tail the pulses would outweigh it.
            const std::int64_t length = std::min<std::int64_t>(fit_length(shape), size - start);
            double dot = 0, energy = 0;
            for (std::int64_t i = 0; i < length; ++i) {
                dot += flat[static_cast<std::size_t>(start + i)] * shape.flat[static_cast<std::size_t>(i)];
                energy += shape.flat[static_cast<std::size_t>(i)] * shape.flat[static_cast<std::size_t>(i)];
            }
            if (energy <= 0) continue;
            const double score = dot * dot / energy;
            if (score > refined_score) {
                refined_score = score;
                best_height = dot / energy;
                best_start = start;
                refined = std::move(shape);
                best = &refined;
            }
        }
    }
    if (std::fabs(best_height) * best->peak < least_height_per_level * suspect.level) return false;
    // Where the bump itself lies, the signal must lose most of its energy.
    const auto width = static_cast<std::int64_t>(std::ceil(best->width)) + static_cast<std::int64_t>(lead_);
    const std::int64_t end = std::min(size, best_start + width);
    double before = 0, after = 0, swing = 0;
    for (std::int64_t i = best_start; i < end; ++i) {
        const double y = flat[static_cast<std::size_t>(i)];
        const double left = y - best_height * best->flat[static_cast<std::size_t>(i - best_start)];
        before += y * y;
        after += left * left;
        swing = std::max(swing, std::fabs(left));
    }
    if (!(after <= most_energy_left * before) || swing < pulses_left_per_level * suspect.level) return false;
    // One-sided: where the signal comes back louder (after a dropout, at the start of a tape), it
    // stands as far out on the other side too.
    // Looked at up to a millisecond after the bump (a level coming back stays), on what is left
    // (the click's own filtered tail does not count).
    const double sign = best_height > 0 ? -1 : 1;
    double other_side = 0;
    const std::int64_t after_end = std::min(size, end + static_cast<std::int64_t>(one_sided_after_));
    for (std::int64_t i = std::max<std::int64_t>(0, best_start - static_cast<std::int64_t>(lead_)); i < after_end; ++i) {
        const double shape = i >= best_start ? best->flat[static_cast<std::size_t>(i - best_start)] : 0.0;
        other_side = std::max(other_side, sign * (flat[static_cast<std::size_t>(i)] - best_height * shape));
    }
    if (other_side > std::max(other_side_per_level * suspect.level, quietest_level)) return false;
    const std::int64_t length = std::min<std::int64_t>(static_cast<std::int64_t>(best->flat.size()), size - best_start);
    for (std::int64_t i = 0; i < length; ++i) {
        flat[static_cast<std::size_t>(best_start + i)] -= best_height * best->flat[static_cast<std::size_t>(i)];
        lifted[static_cast<std::size_t>(best_start + i)] -= best_height * best->lifted[static_cast<std::size_t>(i)];
    }
    return true;
}

}  // namespace turbotape::scan
