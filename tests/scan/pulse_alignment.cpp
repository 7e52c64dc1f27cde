// Compares the pulses measured in a lossy copy with those of the clean recording: a measuring
// tool, not a test.
//
//   scan_pulse_alignment [--lifted] [--times] [--templates] FILE SETTING [RATE]
//
// makes the breaking-point sweeps' recording at RATE (44100 by default), encodes it into FILE
// (its extension names the encoder, SETTING is the encoder's, as in write_lossy), measures the
// clean recording and the copy through the meter's flat chain (--lifted: the lifted one) in both
// edge directions, pairs each clean pulse with the copy's pulse that ends nearest to it in time,
// and prints how many pulses read on the other side of the Turbo Tape threshold, how many found no
// partner (pulses joined or split), the commonest patterns of the errors, and the first errors
// with their neighbours (--times: the time lines of both, in samples).
//
// --templates puts a trial in place of the copy's normal-direction pulses: the sequence of whole
// cycles that matches the copy's samples best (see cycle_choice below), also written as FILE's
// name with .templates.tap; tapegrab reads it, and the programs it gives are compared with the
// recorded ones.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <sndfile.h>
#include <string>
#include <vector>

#include "scan/pulse_meter.hpp"
#include "scan_runs.hpp"
#include "turbotape/format/tap.hpp"
#include "turbotape/format/turbo_tape.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace {

using namespace scan_test;
namespace scan = turbotape::scan;
namespace tap = turbotape::format::tap;

constexpr double level = 0.35;  // as in the sweeps
// A pulse longer than this (cycles) is a gap between files, not one of the tape's pulses.
constexpr double gap_cycles = 600;
// A copy's pulse pairs with a clean one when their ends lie this close (cycles).
constexpr double pairing_cycles = 60;

struct Pulses final : scan::PulseSink {
    scan::Equalization chain;
    std::vector<double> lengths[2];  // by polarity, in cycles
    explicit Pulses(scan::Equalization chain) : chain(chain) {}
    void pulse(scan::Equalization e, scan::Polarity p, double cycles) override
    {
        if (e == chain) lengths[scan::polarity_index(p)].push_back(cycles);
    }
};

Pulses measure(const std::vector<float>& samples, double rate, scan::Equalization chain)
{
    Pulses pulses(chain);
    scan::PulseMeter meter(rate, chain);
    meter.measure(samples, pulses);
    meter.finish(pulses);
    return pulses;
}

// The first channel of an audio file, and its rate.
std::vector<float> read_audio(const std::string& path, double& rate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> mono;
    for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels)) mono.push_back(frames[i]);
    rate = info.samplerate;
    return mono;
}

char kind(double cycles)
{
    if (cycles > gap_cycles) return 'G';
    return cycles > turbotape::format::turbo_tape::tap_long_pulse_above ? 'L' : 'S';
}

// The cycle choice on trial: the samples cut into whole cycles, each one period of a sine of a
// short or a long pulse's length (the medians of the meter's pulses on either side of the Turbo
// Tape threshold, give or take half a sample), or into steps of half a sample that belong to no
// cycle (silence, or slack), so that the sum of the samples times the cycles' sines, less
// step_cost for every step, is greatest. Dynamic programming on a grid of half samples; the
// whole recording at once, which a scan could not afford, and the two lengths of Turbo Tape only.
constexpr long length_spread = 1;  // half samples each way
constexpr double step_cost = 0.5;  // in the samples' units (full scale 1), for half a sample

std::vector<double> cycle_choice(const std::vector<float>& samples, double rate, const std::vector<double>& measured)
{
    const double cps = tap::pal_clock / rate;
    std::vector<double> shorts, longs;
    for (double m : measured)
        if (m < gap_cycles) (kind(m) == 'L' ? longs : shorts).push_back(m / cps);
    if (shorts.empty() || longs.empty()) return {};
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double lengths[2] = {median(shorts), median(longs)};
    const std::size_t n = 2 * samples.size();
    std::vector<float> x(n);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        x[2 * i] = samples[i];
        x[2 * i + 1] = i + 1 < samples.size() ? (samples[i] + samples[i + 1]) / 2 : samples[i];
    }
    std::vector<std::vector<float>> shapes;
    for (double length : lengths)
        for (long d = -length_spread; d <= length_spread; ++d) {
            const long steps = std::lround(2 * length) + d;
            std::vector<float> wave;
            for (long t = 0; t < steps; ++t)
                wave.push_back(static_cast<float>(std::sin(2 * M_PI * static_cast<double>(t) / static_cast<double>(steps))));
            shapes.push_back(wave);
        }
    std::vector<double> best(n + 1, 0);
    std::vector<int> how(n + 1, -1);  // the shape that ends at each step, or -1: a step of no cycle
    for (std::size_t e = 1; e <= n; ++e) {
        best[e] = best[e - 1] - step_cost;
        for (std::size_t k = 0; k < shapes.size(); ++k) {
            const std::vector<float>& wave = shapes[k];
            if (wave.size() > e) continue;
            const float* v = x.data() + (e - wave.size());
            float sum = 0;
            for (std::size_t t = 0; t < wave.size(); ++t) sum += v[t] * wave[t];
            if (best[e - wave.size()] + sum > best[e]) best[e] = best[e - wave.size()] + sum, how[e] = static_cast<int>(k);
        }
    }
    std::vector<double> pulses;
    double slack = 0;
    for (std::size_t e = n; e > 0;) {
        if (how[e] < 0) {
            slack += 0.5;
            --e;
            continue;
        }
        const std::size_t steps = shapes[static_cast<std::size_t>(how[e])].size();
        pulses.push_back((static_cast<double>(steps) / 2 + slack) * cps);
        slack = 0;
        e -= steps;
    }
    std::reverse(pulses.begin(), pulses.end());
    return pulses;
}

void write_tap(const std::string& path, const std::vector<double>& pulses)
{
    scan::TapEncoder encoder;
    for (double c : pulses)
        if (!encoder.add(c)) break;
    const auto header = scan::tap_header(static_cast<std::uint32_t>(encoder.pending().size()));
    std::string bytes(header.begin(), header.end());
    bytes.append(encoder.pending().begin(), encoder.pending().end());
    test_support::write_file(path, bytes);
}

// Pairs the copy's pulses y with the clean ones x by time and prints what differs.
void compare(const char* name, const std::vector<double>& x, const std::vector<double>& y, double rate, bool times)
{
    if (x.empty() || y.empty()) return;
    std::vector<double> ex(x.size()), ey(y.size());
    std::partial_sum(x.begin(), x.end(), ex.begin());
    std::partial_sum(y.begin(), y.end(), ey.begin());
    // The copy may begin later (an encoder's delay) or with a pulse more or less: the first long
    // pulses of the leader pair, and the time line follows each pair found from then on.
    auto first_long = [](const std::vector<double>& v) {
        return static_cast<std::size_t>(std::find_if(v.begin(), v.end(), [](double c) { return kind(c) == 'L'; }) - v.begin());
    };
    const std::size_t fx = first_long(x), fy = first_long(y);
    if (fx == x.size() || fy == y.size() || fy < fx) return;
    std::size_t j = fy - fx;
    double offset = ey[j] - ex[0];
    std::size_t wrong = 0, unpaired = 0;
    std::map<std::string, int> patterns;
    int shown = 0;
    const double cps = tap::pal_clock / rate;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double target = ex[i] + offset;
        while (j + 1 < ey.size() && std::fabs(ey[j + 1] - target) < std::fabs(ey[j] - target)) ++j;
        if (std::fabs(ey[j] - target) > pairing_cycles) {
            ++unpaired;
            continue;
        }
        offset = ey[j] - ex[i];
        if (kind(x[i]) == kind(y[j])) continue;
        ++wrong;
        std::string pattern;
        for (int k = -2; k <= 2; ++k) {
            const std::size_t ii = i + k, jj = j + k;
            if (ii >= x.size() || jj >= y.size()) continue;
            pattern += kind(x[ii]);
            pattern += kind(y[jj]) == kind(x[ii]) ? '.' : '!';
            pattern += ' ';
        }
        ++patterns[pattern];
        if (shown++ >= 12) continue;
        // Pulses in samples: the clean ones around the error, then the copy's.
        std::printf("%s pulse %zu:", name, i);
        for (int k = -3; k <= 3; ++k) {
            const std::size_t ii = i + k, jj = j + k;
            if (ii < x.size() && jj < y.size()) std::printf("  %5.1f/%5.1f", x[ii] / cps, y[jj] / cps);
        }
        std::printf("\n");
        if (times) {
            const double t0 = ex[i] - x[i];
            std::printf("  clean:");
            for (std::size_t k = i >= 4 ? i - 4 : 0; k < std::min(x.size(), i + 5); ++k) std::printf(" %6.1f", (ex[k] - t0) / cps);
            std::printf("\n  copy: ");
            for (std::size_t k = j >= 4 ? j - 4 : 0; k < std::min(y.size(), j + 5); ++k)
                std::printf(" %6.1f", (ey[k] - offset - t0) / cps);
            std::printf("\n");
        }
    }
    std::printf("%s: %zu clean pulses, %zu in the copy, %zu read as the other kind, %zu without a partner\n", name,
                x.size(), y.size(), wrong, unpaired);
    std::vector<std::pair<int, std::string>> sorted;
    for (const auto& [pattern, count] : patterns) sorted.push_back({count, pattern});
    std::sort(sorted.rbegin(), sorted.rend());
    for (std::size_t k = 0; k < std::min<std::size_t>(sorted.size(), 8); ++k)
        std::printf("  %4d  %s\n", sorted[k].first, sorted[k].second.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    bool lifted = false, times = false, templates = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lifted") lifted = true;
        else if (arg == "--times") times = true;
        else if (arg == "--templates") templates = true;
        else args.push_back(arg);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: scan_pulse_alignment [--lifted] [--times] [--templates] FILE.{mp3,ogg,opus} SETTING [RATE]\n");
        return 2;
    }
    const std::string file = args[0];
    const double setting = std::atof(args[1].c_str());
    const double rate = args.size() > 2 ? std::atof(args[2].c_str()) : 44100;
    const auto programs = random_programs({1500, 5000, 20000}, 12);
    Signal clean = record(programs);
    if (clean.samples.empty()) return 1;
    scale(clean, level / peak(clean));
    const Signal played = replay(clean, rate);
    if (!write_lossy(file, played, setting)) return 1;
    double lossy_rate = 0;
    const std::vector<float> lossy = read_audio(file, lossy_rate);
    const std::vector<float> clean_samples(played.samples.begin(), played.samples.end());
    const auto chain = lifted ? scan::Equalization::treble_boost : scan::Equalization::flat;
    const Pulses a = measure(clean_samples, rate, chain);
    Pulses b = measure(lossy, lossy_rate, chain);
    if (templates) {
        b.lengths[0] = cycle_choice(lossy, lossy_rate, b.lengths[0]);
        write_tap(file + ".templates.tap", b.lengths[0]);
        test_support::TempDir dir;
        write_tap((dir / "choice.tap").string(), b.lengths[0]);
        const std::string grabbed = grab_programs(dir, "choice.tap", programs);
        std::printf("tapegrab on the choice: %s\n", grabbed.empty() ? "every program back byte for byte"
                                                                     : grabbed.substr(0, grabbed.find('\n')).c_str());
    }
    compare("normal", a.lengths[0], b.lengths[0], rate, times);
    if (!templates) compare("inverted", a.lengths[1], b.lengths[1], rate, times);
    return 0;
}
