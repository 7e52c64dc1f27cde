#include "degrade.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <sndfile.h>

#include "scan/filters.hpp"

namespace scan_test {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int sinc_half_width = 12;  // taps on each side of the interpolated point

constexpr int kernel_phases = 1024;   // kernel values per sample step, interpolated linearly between

double windowed_sinc(double x)
{
    if (std::fabs(x) >= sinc_half_width) return 0;
    if (x == 0) return 1;
    const double window = 0.5 + 0.5 * std::cos(pi * x / sinc_half_width);  // Hann
    return std::sin(pi * x) / (pi * x) * window;
}

// The kernel at x = i / kernel_phases for i from 0 to sinc_half_width * kernel_phases (it is even).
const std::vector<double>& kernel_table()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(sinc_half_width * kernel_phases + 2);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = windowed_sinc(static_cast<double>(i) / kernel_phases);
        return t;
    }();
    return table;
}

double kernel(double x)
{
    const double at = std::fabs(x) * kernel_phases;
    const auto i = static_cast<std::size_t>(at);
    const auto& table = kernel_table();
    if (i + 1 >= table.size()) return 0;
    return table[i] + (table[i + 1] - table[i]) * (at - static_cast<double>(i));
}

}  // namespace

Signal from_wav8(const std::string& wav_file)
{
    Signal signal;
    for (std::size_t i = 44; i < wav_file.size(); ++i)
        signal.samples.push_back((static_cast<unsigned char>(wav_file[i]) - 128) / 128.0);
    return signal;
}

Signal replay(const Signal& signal, double out_rate, double speed, double depth, double modulation_hz)
{
    Signal out;
    out.rate = out_rate;
    const double length = static_cast<double>(signal.samples.size());
    for (std::size_t n = 0;; ++n) {
        const double t = static_cast<double>(n) / out_rate;
        double played = t;  // seconds of tape passed by time t, at nominal speed
        if (depth != 0) played += depth / (2 * pi * modulation_hz) * (1 - std::cos(2 * pi * modulation_hz * t));
        const double position = played * speed * signal.rate;
        if (position >= length) break;
        const auto centre = static_cast<long>(std::floor(position));
        double sum = 0;
        for (long k = centre - sinc_half_width + 1; k <= centre + sinc_half_width; ++k)
            if (k >= 0 && k < static_cast<long>(length))
                sum += signal.samples[static_cast<std::size_t>(k)] * kernel(position - static_cast<double>(k));
        out.samples.push_back(sum);
    }
    return out;
}

double signal_power(const Signal& signal)
{
    double sum = 0;
    std::size_t n = 0;
    for (double x : signal.samples)
        if (x != 0) sum += x * x, ++n;
    return n ? sum / static_cast<double>(n) : 0;
}

void scale(Signal& signal, double factor)
{
    for (double& x : signal.samples) x *= factor;
}

double peak(const Signal& signal)
{
    double most = 0;
    for (double x : signal.samples) most = std::max(most, std::fabs(x));
    return most;
}

void add_noise(Signal& signal, double snr_db, std::uint32_t seed, double hiss_hz)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> gauss(0, 1);
    std::vector<double> noise(signal.samples.size());
    for (double& x : noise) x = gauss(generator);
    if (hiss_hz > 0) {
        auto filter = turbotape::scan::Biquad::low_pass(signal.rate, hiss_hz, std::sqrt(0.5));
        for (double& x : noise) x = filter.process(x);
    }
    double noise_power = 0;
    for (double x : noise) noise_power += x * x;
    noise_power /= static_cast<double>(noise.size());
    const double gain = std::sqrt(signal_power(signal) / std::pow(10, snr_db / 10) / noise_power);
    for (std::size_t i = 0; i < noise.size(); ++i) signal.samples[i] += gain * noise[i];
}

void add_hum(Signal& signal, double amplitude, double hz)
{
    for (std::size_t i = 0; i < signal.samples.size(); ++i)
        signal.samples[i] += amplitude * std::sin(2 * pi * hz * static_cast<double>(i) / signal.rate);
}

void add_offset(Signal& signal, double offset)
{
    for (double& x : signal.samples) x += offset;
}

void clip(Signal& signal, double limit)
{
    for (double& x : signal.samples) x = std::clamp(x, -limit, limit);
}

void quantize(Signal& signal, double step)
{
    for (double& x : signal.samples) x = step * std::round(x / step);
}

void low_pass(Signal& signal, double cutoff_hz)
{
    auto filter = turbotape::scan::Biquad::low_pass(signal.rate, cutoff_hz, std::sqrt(0.5));
    for (double& x : signal.samples) x = filter.process(x);
}

bool write_audio(const std::string& path, const Signal& signal, int format, int channels, const Signal* second_channel)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(signal.rate);
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    double quality = 1.0;  // lossy codecs at their best
    sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    std::vector<double> frames;
    frames.reserve(signal.samples.size() * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
        frames.push_back(signal.samples[i]);
        for (int c = 1; c < channels; ++c)
            frames.push_back(second_channel && i < second_channel->samples.size() ? second_channel->samples[i] : 0.0);
    }
    const auto count = static_cast<sf_count_t>(signal.samples.size());
    const bool ok = sf_writef_double(file, frames.data(), count) == count;
    return sf_close(file) == 0 && ok;
}

}  // namespace scan_test
