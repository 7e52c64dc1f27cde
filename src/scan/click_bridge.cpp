#include "scan/click_bridge.hpp"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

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
    LowPass low_pass = low_pass_;
    shape.low.resize(length + low_tail_);
    for (std::size_t i = 0; i < shape.low.size(); ++i)
        shape.low[i] = low_pass.process(i < length ? shape.flat[i] : 0.0);
    return shape;
}

std::int64_t ClickBridge::fit_length(const Shape& shape) const
{
    return std::min<std::int64_t>(static_cast<std::int64_t>(shape.flat.size()),
                                  static_cast<std::int64_t>(std::ceil(shape.width)) + static_cast<std::int64_t>(lead_));
}

ClickBridge::ClickBridge(double sample_rate)
    : filters_(sample_rate),
      low_pass_{Biquad::low_pass(sample_rate, low_pass_hz, low_pass_q[0]),
                Biquad::low_pass(sample_rate, low_pass_hz, low_pass_q[1])},
      low_tail_(static_cast<std::size_t>(std::ceil(low_tail_seconds * sample_rate))),
      reference_length_(static_cast<std::size_t>(std::ceil(reference_seconds * sample_rate))),
      lead_(std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(lead_seconds * sample_rate)))),
      longest_(static_cast<std::size_t>(std::ceil(longest_fit_seconds * sample_rate))),
      one_sided_after_(static_cast<std::size_t>(std::ceil(1e-3 * sample_rate))),
      level_decay_(std::exp(-1 / (level_time_constant * sample_rate))),
      low_step_(std::max<std::size_t>(1, static_cast<std::size_t>(sample_rate / low_watch_rate))),
      low_delay_(static_cast<std::size_t>(std::ceil(low_delay_seconds * sample_rate))),
      low_watch_(Biquad::low_pass(sample_rate / static_cast<double>(low_step_), low_pass_hz, std::sqrt(0.5))),
      low_decay_(std::exp(-static_cast<double>(low_step_) / (level_time_constant * sample_rate)))
{
    double widest = 0;
    std::vector<Shape> shapes;
    for (double seconds = narrowest_seconds; seconds <= widest_seconds * 1.0001; seconds *= width_step) {
        shapes.push_back(make_shape(seconds * sample_rate, 0));
        widest = std::max(widest, shapes.back().width);
    }
    shapes_ = std::make_shared<const std::vector<Shape>>(std::move(shapes));
    widest_ = static_cast<std::size_t>(std::ceil(widest));
    back_reach_ = static_cast<std::size_t>(std::ceil(widest)) + lead_ + low_delay_ + 2;
    ahead_reach_ = longest_ + static_cast<std::size_t>(std::ceil(widest)) + 4;
    past_levels_.assign(back_reach_ / watch_group + 2, 0.0);
    past_low_levels_.assign(past_levels_.size(), 0.0);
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
    // The watch below the band in locals, kept in registers from box to box (the members would go
    // back to memory around every call that may come): its filter's recursion bounds the loop.
    Biquad low_watch = low_watch_;
    double low_sum = low_sum_, low_level = low_level_;
    std::size_t low_count = low_count_;
    bool low_suspicious = low_suspicious_;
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
        // Below the pulses' band, box by box.
        {
            const double low_mark = std::max(low_suspicious_per_level * past_low_levels_[next_level_],
                                             low_least_per_level * level);
            const bool quiet_below = past_low_levels_[next_level_] < low_quiet_share * level;
            for (std::size_t k = 0; k < n;) {
                // The rest of the box under way, or as much of it as this group holds.
                const std::size_t m = std::min(low_step_ - low_count, n - k);
                double sum = low_sum;
                for (std::size_t j = 0; j < m; ++j) sum += y[k + j];
                k += m;
                low_count += m;
                if (low_count < low_step_) {
                    low_sum = sum;
                    continue;
                }
                const double low = std::fabs(low_watch.process(sum / static_cast<double>(low_step_)));
                low_sum = 0;
                low_count = 0;
                low_level = std::max(low_level * low_decay_, low);
                if (!low_suspicious && low > low_mark && quiet_below) [[unlikely]] {
                    low_suspicious = true;
                    const std::int64_t time = buffer_start + static_cast<std::int64_t>(i + k - 1);
                    if (suspects_.empty() || time - suspects_.back().time > static_cast<std::int64_t>(back_reach_))
                        suspects_.push_back({time, level, true});
                    else
                        suspects_.back().low = true;
                } else if (low_suspicious && low < calm_share * low_mark) {
                    low_suspicious = false;
                }
            }
        }
        double loudest = 0, decayed = group_peak_;
        {
            // Four samples at a time, in two vectors of two: the largest of finite values comes out
            // the same in any order, and running maxima side by side keep the loop from waiting on
            // one.
            typedef double Pair __attribute__((vector_size(16), aligned(8)));
            typedef std::int64_t PairBits __attribute__((vector_size(16), aligned(8)));
            const PairBits magnitude_bits = {INT64_MAX, INT64_MAX};
            auto magnitude = [&](const double* at) {
                Pair v;
                std::memcpy(&v, at, sizeof v);
                return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & magnitude_bits);
            };
            auto larger = [](Pair a, Pair b) { return a < b ? b : a; };
            Pair loud_low = {0, 0}, loud_high = {0, 0};
            Pair peak_low = {decayed, decayed}, peak_high = {decayed, decayed};
            std::size_t k = 0;
            for (; k + 4 <= n; k += 4) {
                Pair w_low, w_high;
                std::memcpy(&w_low, weight + k, sizeof w_low);
                std::memcpy(&w_high, weight + k + 2, sizeof w_high);
                const Pair low = magnitude(y + k), high = magnitude(y + k + 2);
                loud_low = larger(loud_low, low);
                loud_high = larger(loud_high, high);
                peak_low = larger(peak_low, low * w_low);
                peak_high = larger(peak_high, high * w_high);
            }
            const Pair loud = larger(loud_low, loud_high), peak = larger(peak_low, peak_high);
            loudest = std::max(loud[0], loud[1]);
            decayed = std::max(peak[0], peak[1]);
            for (; k < n; ++k) {
                const double magnitude = std::fabs(y[k]);
                loudest = std::max(loudest, magnitude);
                decayed = std::max(decayed, magnitude * weight[k]);
            }
        }
        group_peak_ = decayed;
        if (suspicious_ || loudest > mark) [[unlikely]] {
            for (std::size_t k = 0; k < n; ++k) {
                const double magnitude = std::fabs(y[k]);
                if (!suspicious_ && magnitude > mark) {
                    suspicious_ = true;
                    // One look takes in whatever stands out within its reach.
                    const std::int64_t time = buffer_start + static_cast<std::int64_t>(i + k);
                    if (suspects_.empty() || time - suspects_.back().time > static_cast<std::int64_t>(back_reach_))
                        suspects_.push_back({time, level});
                } else if (suspicious_ && magnitude < calm_share * mark) {
                    suspicious_ = false;
                }
            }
        }
        if (position + n == watch_group) {
            level_ = std::max(level_ * group_decay_, group_peak_);
            group_peak_ = 0;
            past_levels_[next_level_] = level_;
            past_low_levels_[next_level_] = low_level;
            next_level_ = next_level_ + 1 == past_levels_.size() ? 0 : next_level_ + 1;
        }
        i += n;
    }
    low_watch_ = low_watch;
    low_sum_ = low_sum, low_level_ = low_level;
    low_count_ = low_count;
    low_suspicious_ = low_suspicious;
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

ClickBridge::Candidate ClickBridge::judge(const std::vector<double>& flat, const std::vector<double>& low,
                                          std::int64_t start, std::int64_t window_begin, const Shape& shape,
                                          double level) const
{
    // Fitted on the low-passed signal: the pulses have next to nothing left there, while a click
    // keeps most of its weight, so they no longer lean on its height.
    const auto window_end = window_begin + static_cast<std::int64_t>(low.size());
    const std::int64_t end = std::min(window_end, start + static_cast<std::int64_t>(shape.low.size()));
    double dot = 0, energy = 0;
    for (std::int64_t i = std::max(start, window_begin); i < end; ++i) {
        const double b = shape.low[static_cast<std::size_t>(i - start)];
        dot += low[static_cast<std::size_t>(i - window_begin)] * b;
        energy += b * b;
    }
    Candidate c;
    if (energy <= 0) return c;
    c.shape = &shape;
    c.start = start;
    c.height = dot / energy;
    // Which width and place fit best, the full band decides: what the bump of that height leaves
    // beyond the tape's level, and a little of the energy it leaves.
    double left = 0;
    const std::int64_t flat_end = std::min(window_end, start + static_cast<std::int64_t>(shape.flat.size()));
    for (std::int64_t i = window_begin; i < window_end; ++i) {
        const double b = i >= start && i < flat_end ? shape.flat[static_cast<std::size_t>(i - start)] : 0.0;
        const double r = flat[static_cast<std::size_t>(i)] - c.height * b;
        const double out = std::fabs(r) - level;
        left += r * r * energy_weight + (out > 0 ? out * out : 0.0);
    }
    c.cost = left;
    return c;
}

namespace {

// Where the signal passes zero, from one side of a band of +-band to the other (each placed at
// the last pass through zero before the far side was reached), appended to crossings.
void crossings_of(const double* x, std::size_t n, double first_time, double band, std::vector<double>& crossings)
{
    int side = 0;
    double last_zero = -1;
    for (std::size_t i = 1; i < n; ++i) {
        if ((x[i - 1] < 0) != (x[i] < 0))
            last_zero = first_time + static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
        const int now = x[i] > band ? 1 : x[i] < -band ? -1 : 0;
        if (now != 0 && now != side) {
            if (side != 0 && last_zero >= 0) crossings.push_back(last_zero);
            side = now;
        }
    }
}

}  // namespace

ClickBridge::Candidate ClickBridge::likeliest(const std::vector<double>& flat, const std::vector<Candidate>& tried,
                                              double least_cost, std::int64_t window_begin, std::int64_t window_end,
                                              double level) const
{
    // The tape's half cycles before the stretch.
    const auto reference_begin = std::max<std::int64_t>(0, window_begin - static_cast<std::int64_t>(reference_length_));
    const double band = crossing_band_per_level * level;
    std::vector<double> crossings;
    crossings_of(flat.data() + reference_begin, static_cast<std::size_t>(window_begin - reference_begin),
                 static_cast<double>(reference_begin), band, crossings);
    std::vector<double> halves;
    for (std::size_t i = 1; i < crossings.size(); ++i) halves.push_back(crossings[i] - crossings[i - 1]);
    Candidate best;
    if (halves.size() < 4) {
        for (const Candidate& c : tried) if (c.cost == least_cost) best = c;
        return best;
    }
    // What each bump that explains the signal about as well as the best leaves, from the start
    // of the reference on, and the half cycles of that within the stretch.
    std::vector<double> left(static_cast<std::size_t>(window_end - reference_begin));
    double best_score = std::numeric_limits<double>::infinity();
    for (const Candidate& c : tried) {
        if (c.cost > least_cost * (1 + equally_good_share)) continue;
        const auto shape_end = std::min(window_end, c.start + static_cast<std::int64_t>(c.shape->flat.size()));
        for (std::int64_t i = reference_begin; i < window_end; ++i) {
            const double b = i >= c.start && i < shape_end ? c.shape->flat[static_cast<std::size_t>(i - c.start)] : 0.0;
            left[static_cast<std::size_t>(i - reference_begin)] = flat[static_cast<std::size_t>(i)] - c.height * b;
        }
        crossings.clear();
        crossings_of(left.data(), left.size(), static_cast<double>(reference_begin), band, crossings);
        double score = 0;
        for (std::size_t i = 1; i < crossings.size(); ++i) {
            if (crossings[i] < static_cast<double>(window_begin)) continue;
            const double half = crossings[i] - crossings[i - 1];
            double nearest = std::numeric_limits<double>::infinity();
            for (double h : halves) nearest = std::min(nearest, (half - h) * (half - h));
            score += nearest;
        }
        if (score < best_score || (score == best_score && c.cost < best.cost)) best_score = score, best = c;
    }
    return best;
}

namespace {

// The signal at a time between samples, by linear interpolation.
double at(const std::vector<double>& x, double time)
{
    const auto i = static_cast<std::size_t>(time);
    const double f = time - static_cast<double>(i);
    return i + 1 < x.size() ? x[i] + f * (x[i + 1] - x[i]) : x.back();
}

}  // namespace

bool ClickBridge::tape_cycles_before(const std::vector<double>& flat, std::int64_t end, double level,
                                     std::vector<double>& rising, std::vector<Kind>& kinds) const
{
    rising.clear();
    kinds.clear();
    // The rising passes through zero over the reference span.
    const std::int64_t reference_begin = std::max<std::int64_t>(1, end - static_cast<std::int64_t>(reference_length_));
    if (end - reference_begin < 8) return false;
    const double band = crossing_band_per_level * level;
    bool low = false;
    double last_zero = -1;
    for (std::int64_t i = reference_begin; i < end; ++i) {
        const double a = flat[static_cast<std::size_t>(i - 1)], b = flat[static_cast<std::size_t>(i)];
        if (a < 0 && b >= 0) last_zero = static_cast<double>(i - 1) + a / (a - b);
        if (b < -band) low = true;
        else if (b > band && low && last_zero >= 0) rising.push_back(last_zero), low = false;
    }
    if (rising.size() < 4) return false;
    // The kinds of cycle, each by its latest one.
    for (std::size_t i = rising.size() - 1; i > 0; --i) {
        const double length = rising[i] - rising[i - 1];
        bool known = false;
        for (const Kind& k : kinds) known = known || std::fabs(length - k.length) <= cycle_kind_share * k.length;
        if (!known) kinds.push_back({rising[i - 1], length});
    }
    // A tape plays a few lengths of pulse; noise, many.
    return kinds.size() <= most_cycle_kinds;
}

ClickBridge::Candidate ClickBridge::with_tape_under(const std::vector<double>& flat, const std::vector<Candidate>& tried,
                                                    const Candidate& best, double level, std::vector<Shape>& finer,
                                                    bool& fitted) const
{
    fitted = false;
    if (best.shape == nullptr) return best;
    // The tape's cycles over the reference span before the bump.
    const std::int64_t clean_end = best.start - static_cast<std::int64_t>(lead_) / 2;
    std::vector<double> rising;
    std::vector<Kind> kinds;
    if (!tape_cycles_before(flat, clean_end, level, rising, kinds)) return best;
    double longest = 0;
    for (const Kind& k : kinds) longest = std::max(longest, k.length);
    // The stretch: from the last rising pass to two of the longest cycles past the bump.
    const double first = rising.back();
    const auto begin = static_cast<std::int64_t>(std::ceil(first));
    const std::int64_t end = std::min<std::int64_t>(
        static_cast<std::int64_t>(flat.size()),
        best.start + static_cast<std::int64_t>(std::ceil(best.shape->width + 2 * longest)));
    if (end - begin < 4) return best;
    const auto n = static_cast<std::size_t>(end - begin);
    auto bump = [&](const Candidate& c, std::int64_t i) {
        const std::int64_t k = i - c.start;
        return k >= 0 && k < static_cast<std::int64_t>(c.shape->flat.size()) ? c.shape->flat[static_cast<std::size_t>(k)] : 0.0;
    };
    // The tape that best explains target (the stretch less a bump), as samples.
    std::vector<double> target(n), tape(n);
    struct Path {
        double end, cost;
        std::vector<std::uint8_t> kinds;
    };
    // Samples the tape's fit may pass over (see below).
    std::int64_t masked_from = 0, masked_to = 0;
    auto fit_tape = [&] {
        std::vector<Path> beam{{first, 0, {}}}, next;
        std::vector<Path> done;
        while (!beam.empty()) {
            next.clear();
            for (const Path& p : beam) {
                for (std::size_t k = 0; k < kinds.size(); ++k) {
                    Path q{p.end + kinds[k].length, p.cost, p.kinds};
                    q.kinds.push_back(static_cast<std::uint8_t>(k));
                    const auto from = static_cast<std::int64_t>(std::ceil(p.end));
                    const auto to = std::min(end, static_cast<std::int64_t>(std::ceil(q.end)));
                    for (std::int64_t i = std::max(from, begin); i < to; ++i) {
                        const double r = target[static_cast<std::size_t>(i - begin)] -
                                         at(flat, kinds[k].begin + (static_cast<double>(i) - p.end));
                        if (i < masked_from || i >= masked_to) q.cost += r * r;
                    }
                    (q.end >= static_cast<double>(end) ? done : next).push_back(std::move(q));
                }
            }
            // Paths of long cycles have covered more of the stretch than paths of short ones, so
            // they are judged by what they leave per sample covered.
            std::sort(next.begin(), next.end(), [first](const Path& a, const Path& b) {
                return a.cost * (b.end - first) < b.cost * (a.end - first);
            });
            if (next.size() > beam_width) next.resize(beam_width);
            beam.swap(next);
        }
        const Path& chosen = *std::min_element(done.begin(), done.end(), [](const Path& a, const Path& b) { return a.cost < b.cost; });
        double position = first;
        for (std::uint8_t k : chosen.kinds) {
            const auto from = static_cast<std::int64_t>(std::ceil(position));
            const auto to = std::min(end, static_cast<std::int64_t>(std::ceil(position + kinds[k].length)));
            for (std::int64_t i = std::max(from, begin); i < to; ++i)
                tape[static_cast<std::size_t>(i - begin)] = at(flat, kinds[k].begin + (static_cast<double>(i) - position));
            position += kinds[k].length;
        }
    };
    // What a bump leaves beside the tape, and its height fitted there.
    auto fit_bump = [&](const Candidate& c) {
        double dot = 0, energy = 0;
        for (std::int64_t i = begin; i < end; ++i) {
            const double b = bump(c, i);
            dot += (flat[static_cast<std::size_t>(i)] - tape[static_cast<std::size_t>(i - begin)]) * b;
            energy += b * b;
        }
        Candidate result = c;
        if (energy <= 0) return result.cost = std::numeric_limits<double>::infinity(), result;
        result.height = dot / energy;
        double left = 0;
        for (std::int64_t i = begin; i < end; ++i) {
            const double r = flat[static_cast<std::size_t>(i)] - tape[static_cast<std::size_t>(i - begin)] -
                             result.height * bump(c, i);
            left += r * r;
        }
        result.cost = left;
        return result;
    };
    double plain_left = 0;
    for (std::int64_t i = begin; i < end; ++i) {
        const double r = flat[static_cast<std::size_t>(i)] - best.height * bump(best, i);
        plain_left += r * r;
    }
    // Begun from the plain fit's height, from none (once with the tape fitted to all of the
    // stretch, once passing over where the plain bump lies) and from twice it: where the plain fit
    // is far off (a click on a half cycle of the other sign), the tape fitted to what it leaves can
    // be too, and the rounds settle on a tape shifted by half a cycle under half the click. The
    // best end is kept, with its tape.
    Candidate chosen;
    std::vector<double> chosen_tape;
    for (int start = 0; start < 4; ++start) {
        Candidate c = best;
        const double first_height = start == 0 ? best.height : start == 3 ? 2 * best.height : 0.0;
        c.height = first_height;
        for (int round = 0; round < tape_fit_rounds; ++round) {
            for (std::int64_t i = begin; i < end; ++i)
                target[static_cast<std::size_t>(i - begin)] = flat[static_cast<std::size_t>(i)] - c.height * bump(c, i);
            // Fitted to a click, the cycles would put a half cycle of its sign under it.
            const bool masked = start == 2 && round == 0;
            masked_from = masked ? best.start : 0;
            masked_to = masked ? best.start + static_cast<std::int64_t>(std::ceil(best.shape->width)) : 0;
            fit_tape();
            Candidate next = fit_bump(c);
            for (const Candidate& other : tried) {
                // Only bumps that lie within the stretch.
                if (other.start < begin || other.start + static_cast<std::int64_t>(std::ceil(other.shape->width)) > end)
                    continue;
                const Candidate result = fit_bump(other);
                if (result.cost < next.cost) next = result;
            }
            c = next;
        }
        if (c.cost < chosen.cost) chosen = c, chosen_tape = tape;
    }
    tape = chosen_tape;
    // Then finer around the bump chosen, with the tape as the last round found it, and the tape
    // once more under the finer bump.
    finer.clear();
    finer.reserve((2 * tape_refine_steps + 1) * 2 * refine_phases);
    for (int w = -tape_refine_steps; w <= tape_refine_steps; ++w) {
        const double width = chosen.shape->width * std::pow(width_step, static_cast<double>(w) / (2 * tape_refine_steps));
        for (int o = 0; o < 2 * refine_phases; ++o) {
            Candidate c = chosen;
            c.start = chosen.start - 1;
            if (c.start < begin) continue;
            finer.push_back(make_shape(width, static_cast<double>(o) / refine_phases));
            c.shape = &finer.back();
            const Candidate fitted = fit_bump(c);
            if (fitted.cost < chosen.cost) chosen = fitted;
        }
    }
    for (std::int64_t i = begin; i < end; ++i)
        target[static_cast<std::size_t>(i - begin)] = flat[static_cast<std::size_t>(i)] - chosen.height * bump(chosen, i);
    fit_tape();
    chosen = fit_bump(chosen);
    if (!(chosen.cost <= tape_fit_share * plain_left)) return best;
    fitted = true;
    return chosen;
}

bool ClickBridge::take_out_bump(std::vector<double>& flat, std::vector<double>& lifted, std::int64_t buffer_start,
                                const Suspect& suspect)
{
    const auto size = static_cast<std::int64_t>(lifted.size());
    const std::int64_t noticed = suspect.time - buffer_start;
    // Every bump tried is judged over the same stretch: from a lead before the earliest one may
    // begin to a lead after the widest one noticed there ends.
    const std::int64_t late = suspect.low ? static_cast<std::int64_t>(low_delay_) : 0;
    const auto reach = static_cast<std::int64_t>(widest_) + static_cast<std::int64_t>(lead_) + late;
    const std::int64_t window_begin = std::max<std::int64_t>(0, noticed - reach - static_cast<std::int64_t>(lead_));
    const std::int64_t window_end =
        std::min(size, noticed + reach + static_cast<std::int64_t>(lead_) + static_cast<std::int64_t>(low_tail_));
    // The low-passed signal, from the reference span before on: what the tape alone leaves
    // there is the measure of a bump's significance, and the filter has settled by the window.
    const auto reference_begin = std::max<std::int64_t>(0, window_begin - static_cast<std::int64_t>(reference_length_));
    std::vector<double> low(static_cast<std::size_t>(std::max<std::int64_t>(0, window_end - window_begin)));
    double low_noise = 0;
    {
        LowPass filter = low_pass_;
        for (std::int64_t i = reference_begin; i < window_begin; ++i) {
            const double y = filter.process(flat[static_cast<std::size_t>(i)]);
            low_noise = std::max(low_noise, std::fabs(y));
        }
        for (std::size_t i = 0; i < low.size(); ++i)
            low[i] = filter.process(flat[static_cast<std::size_t>(window_begin) + i]);
    }
    // Nothing stands out below the pulses' band (noise, a loud stretch of tape): no click.
    double low_loudest = 0;
    for (double v : low) low_loudest = std::max(low_loudest, std::fabs(v));
    // A weaker one may still be a click, if the tape under it is fitted too and explains the rest.
    if (low_loudest < (suspect.low ? least_low_suspicion : least_low_significance) * low_noise) return false;
    const bool needs_tape = low_loudest < least_low_significance * low_noise;
    const double level = std::max(suspect.level, quietest_level);
    // Such a bump is taken out only along with the tape under it: where the span before plays no
    // tape (noise), there is none to fit, and the bump's costly fit can be left out at once.
    if (needs_tape) {
        std::vector<double> rising;
        std::vector<Kind> kinds;
        if (!tape_cycles_before(flat, window_begin, level, rising, kinds)) return false;
    }
    // One-sided, at a glance, before anything is fitted: a level that rises (or comes back)
    // stands out on both sides of zero, a click on one.
    {
        double above = 0, below = 0;
        const std::int64_t from = std::max<std::int64_t>(0, noticed - static_cast<std::int64_t>(lead_));
        const std::int64_t to = std::min(size, noticed + static_cast<std::int64_t>(lead_));
        for (std::int64_t i = from; i < to; ++i) {
            above = std::max(above, flat[static_cast<std::size_t>(i)]);
            below = std::max(below, -flat[static_cast<std::size_t>(i)]);
        }
        if (!suspect.low && std::min(above, below) * least_side_ratio > std::max(above, below)) return false;
    }
    Candidate found;
    std::vector<Candidate> tried;
    auto consider = [&](const Shape& shape, std::int64_t start) {
        const Candidate c = judge(flat, low, start, window_begin, shape, level);
        if (c.shape != nullptr) tried.push_back(c);
        if (c.cost < found.cost) found = c;
    };
    for (const Shape& shape : *shapes_) {
        const auto width = static_cast<std::int64_t>(std::ceil(shape.width));
        const std::int64_t step = std::max<std::int64_t>(1, width / 8);
        const std::int64_t earliest = std::max<std::int64_t>(0, noticed - width - static_cast<std::int64_t>(lead_) - late);
        for (std::int64_t start = earliest; start <= noticed; start += step)
            if (std::min<std::int64_t>(fit_length(shape), size - start) > width) consider(shape, start);
    }
    if (found.shape == nullptr) return false;
    // Then finer: widths between the neighbours of the best, starts between samples. A click is
    // far louder than the pulses, so the little the coarse fit misses would still shift them.
    const double coarse_width = found.shape->width;
    const std::int64_t coarse_start = found.start;
    std::vector<Shape> refined;
    refined.reserve((2 * refine_steps + 1) * 2 * refine_phases);
    for (int w = -refine_steps; w <= refine_steps; ++w) {
        const double width = coarse_width * std::pow(width_step, static_cast<double>(w) / (2 * refine_steps));
        for (int o = 0; o < 2 * refine_phases; ++o) {
            // Starts from a sample before the coarse one to a sample after it.
            const double offset = static_cast<double>(o) / refine_phases;
            const std::int64_t start = coarse_start - 1;
            if (start < 0) continue;
            refined.push_back(make_shape(width, offset));
            consider(refined.back(), start);
        }
    }
    // Many bumps explain the signal about as well: the pulses under a click blur its width. Of
    // those, the one is taken that leaves half cycles most like the tape's just before.
    found = likeliest(flat, tried, found.cost, window_begin, window_end, level);
    std::vector<Shape> finer;
    bool tape_fitted = false;
    found = with_tape_under(flat, tried, found, level, finer, tape_fitted);
    if (needs_tape && !tape_fitted) return false;
    const Shape* best = found.shape;
    const std::int64_t best_start = found.start;
    const double best_height = found.height;
    if (std::fabs(best_height) * best->peak < least_height_per_level * suspect.level) return false;
    // Below the pulses' band, a click stands far above what the tape and its noise leave there.
    double low_peak = 0;
    for (double v : best->low) low_peak = std::max(low_peak, std::fabs(v));
    if (std::fabs(best_height) * low_peak < (tape_fitted ? least_low_suspicion : least_low_significance) * low_noise) return false;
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
    // Noticed below the pulses' band, the click may have met a half cycle of the other sign, which
    // it cancels in the full band: there it is the low-passed signal that must lose most energy.
    if (suspect.low) {
        before = after = 0;
        const auto low_end = std::min<std::int64_t>(window_begin + static_cast<std::int64_t>(low.size()),
                                                    best_start + static_cast<std::int64_t>(best->low.size()));
        for (std::int64_t i = std::max(best_start, window_begin); i < low_end; ++i) {
            const double y = low[static_cast<std::size_t>(i - window_begin)];
            const double left = y - best_height * best->low[static_cast<std::size_t>(i - best_start)];
            before += y * y;
            after += left * left;
        }
    }
    if (!(after <= (suspect.low ? most_low_energy_left : most_energy_left) * before) || swing < pulses_left_per_level * suspect.level) return false;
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
