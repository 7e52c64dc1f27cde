// Compares the pulses the meter measures in a lossy copy with those of the clean recording: a
// measuring tool, not a test. pulse_alignment FILE SETTING [RATE] makes the breaking-point sweeps'
// recording, encodes it (FILE's extension names the encoder), measures both through the flat chain
// in both edge directions, pairs each clean pulse with the copy's pulse that ends nearest to it,
// and prints how many pulses read on the wrong side of the Turbo Tape threshold, which patterns
// the errors make, and the first few errors with their neighbours.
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

namespace {

using namespace scan_test;
namespace scan = turbotape::scan;

constexpr double level = 0.35;

struct Pulses final : scan::PulseSink {
    std::vector<double> lengths[2];  // by polarity, in cycles
    void pulse(scan::Equalization e, scan::Polarity p, double cycles) override
    {
        if (e == scan::Equalization::flat) lengths[scan::polarity_index(p)].push_back(cycles);
    }
};

Pulses measure(const std::vector<float>& samples, double rate)
{
    Pulses pulses;
    scan::PulseMeter meter(rate, scan::Equalization::flat);
    meter.measure(samples, pulses);
    meter.finish(pulses);
    return pulses;
}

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
    if (cycles > 600) return 'G';  // a gap
    return cycles > turbotape::format::turbo_tape::tap_long_pulse_above ? 'L' : 'S';
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: pulse_alignment FILE.{mp3,ogg,opus} SETTING [RATE]\n");
        return 2;
    }
    const std::string file = argv[1];
    const double setting = std::atof(argv[2]);
    const double rate = argc > 3 ? std::atof(argv[3]) : 44100;
    const auto programs = random_programs({1500, 5000, 20000}, 12);
    Signal clean = record(programs);
    scale(clean, level / peak(clean));
    const Signal played = replay(clean, rate);
    if (!write_lossy(file, played, setting)) return 1;
    double lossy_rate = 0;
    const std::vector<float> lossy = read_audio(file, lossy_rate);
    const std::vector<float> clean_samples(played.samples.begin(), played.samples.end());
    const Pulses a = measure(clean_samples, rate), b = measure(lossy, lossy_rate);
    // The first crossing of the flat chain in each: the start of the pulses' time line, in samples.
    long first_crossing[2];
    for (int f = 0; f < 2; ++f) {
        const std::vector<float>& v = f == 0 ? clean_samples : lossy;
        long k = 1;
        while (k < static_cast<long>(v.size()) && !(v[k - 1] < 0 && v[k] >= 0 && std::fabs(v[k]) > 0.01)) ++k;
        first_crossing[f] = k;
    }
    for (int p = 0; p < 2; ++p) {
        const auto& x = a.lengths[p];
        const auto& y = b.lengths[p];
        // Ends of pulses in cycles from the first crossing; the copy may begin later (the encoder's
        // delay): its offset is the one that pairs the first leader pulses best.
        std::vector<double> ex(x.size()), ey(y.size());
        std::partial_sum(x.begin(), x.end(), ex.begin());
        std::partial_sum(y.begin(), y.end(), ey.begin());
        std::size_t wrong = 0, missing = 0;
        std::map<std::string, int> patterns;
        int shown = 0;
        std::size_t j = 0;
        // The first pulse of the copy that pairs with the clean one: skip codec lead-in.
        double offset = 0;
        {
            std::size_t skip = 0;
            while (skip < y.size() && std::fabs(y[skip] - x[0]) > 30) ++skip;
            if (skip < y.size()) offset = ey[skip] - ex[0];
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double target = ex[i] + offset;
            while (j + 1 < ey.size() && std::fabs(ey[j + 1] - target) < std::fabs(ey[j] - target)) ++j;
            if (j >= ey.size() || std::fabs(ey[j] - target) > 60) {
                ++missing;
                continue;
            }
            // Keep the offset with the copy: the pairing drifts otherwise.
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
            if (shown < 12 && p == 0 && std::getenv("DUMP")) {
                // The samples around the error, clean beside the copy (the copy's at its own offset).
                const double cps = turbotape::format::tap::pal_clock / rate;
                const long from = static_cast<long>((ex[i] - 3 * 335) / cps) + first_crossing[0];
                const long lfrom = static_cast<long>((ey[j] - 3 * 335) / cps) + first_crossing[1];
                for (long k = 0; k < 7 * 335 / cps; ++k)
                    std::printf("  %ld %8.4f %8.4f\n", k, clean_samples[from + k], lossy[lfrom + k]);
            }
            if (shown < 40 && p == 0 && std::getenv("TIMES")) {
                // Both time lines around the error, in samples from the clean pulse's start.
                const double cps = turbotape::format::tap::pal_clock / rate;
                const double t0 = ex[i] - x[i];
                std::printf("clean:");
                for (std::size_t k = i >= 4 ? i - 4 : 0; k < std::min(x.size(), i + 5); ++k) std::printf(" %6.1f", (ex[k] - t0) / cps);
                std::printf("\ncopy: ");
                for (std::size_t k = j >= 4 ? j - 4 : 0; k < std::min(y.size(), j + 5); ++k) std::printf(" %6.1f", (ey[k] - offset - t0) / cps);
                std::printf("\n\n");
            }
            if (shown++ < 12) {
                std::printf("pol %d pulse %zu:", p, i);
                for (int k = -3; k <= 3; ++k) {
                    const std::size_t ii = i + k, jj = j + k;
                    if (ii < x.size() && jj < y.size()) std::printf("  %5.0f/%5.0f", x[ii], y[jj]);
                }
                std::printf("\n");
            }
        }
        std::printf("polarity %d: %zu clean pulses, %zu in the copy, %zu read wrong, %zu unpaired\n", p, x.size(),
                    y.size(), wrong, missing);
        std::vector<std::pair<int, std::string>> sorted;
        for (const auto& [pattern, count] : patterns) sorted.push_back({count, pattern});
        std::sort(sorted.rbegin(), sorted.rend());
        for (std::size_t k = 0; k < std::min<std::size_t>(sorted.size(), 12); ++k)
            std::printf("  %4d  %s\n", sorted[k].first, sorted[k].second.c_str());
    }
    return 0;
}
