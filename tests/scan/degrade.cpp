/*
 * Turns a clean recording into damaged copies held as plain sample vectors, and writes them out
 * through libsndfile or an external encoder. Resampling and mixing in front build a new Signal,
 * while the other damages change the samples in place. Damages can be stacked, but their order
 * matters: noise and click heights are measured on the signal as it stands when the call is made.
 * Each random damage seeds its own generator, so the order of draws inside a function is part of
 * what makes a recording repeatable.
 */
#include "degrade.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sndfile.h>

#include "run_program.hpp"
#include "scan/filters.hpp"

namespace scan_test {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int sinc_half_width = 12;  // taps on each side of the interpolated point

// At 1024 steps per sample a distance of 0.5 falls exactly on entry 512; distances between entries
// are blended from the two neighbours.
constexpr int kernel_phases = 1024;   // kernel values per sample step, interpolated linearly between

// The ideal interpolation kernel sin(pi x) / (pi x), faded out by a window that reaches zero at 12
// samples, so cutting it off there leaves no jump.
double windowed_sinc(double x)
{
    if (std::fabs(x) >= sinc_half_width) return 0;
    // The formula below would be 0 / 0 here; 1 is its limit.
    if (x == 0) return 1;
    const double window = 0.5 + 0.5 * std::cos(pi * x / sinc_half_width);  // Hann
    return std::sin(pi * x) / (pi * x) * window;
}

// The kernel at x = i / kernel_phases for i from 0 to sinc_half_width * kernel_phases (it is even).
const std::vector<double>& kernel_table()
{
    // Built on the first call and shared afterwards. The last two of the 12290 entries are zero:
    // index 12288 is x = 12, and one more lets kernel() read table[i + 1] there.
    static const std::vector<double> table = [] {
        std::vector<double> t(sinc_half_width * kernel_phases + 2);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = windowed_sinc(static_cast<double>(i) / kernel_phases);
        return t;
    }();
    return table;
}

// Looks the kernel up instead of computing a sine and a cosine for every tap. The sign of x is
// dropped because the kernel is even, so one half of it is stored.
double kernel(double x)
{
    const double at = std::fabs(x) * kernel_phases;
    const auto i = static_cast<std::size_t>(at);
    const auto& table = kernel_table();
    if (i + 1 >= table.size()) return 0;
    return table[i] + (table[i + 1] - table[i]) * (at - static_cast<double>(i));
}

}  // namespace

// The header is not read: samples are taken from byte 44 on and the rate stays at Signal's
// default. Byte 0 becomes -1, 128 becomes 0 and 255 becomes 127 / 128. A string of 44 bytes or
// fewer gives no samples.
Signal from_wav8(const std::string& wav_file)
{
    Signal signal;
    for (std::size_t i = 44; i < wav_file.size(); ++i)
        signal.samples.push_back((static_cast<unsigned char>(wav_file[i]) - 128) / 128.0);
    return signal;
}

// For each output sample, works out where on the tape the head stands and interpolates the input
// there. The loop ends only when that position passes the last sample, so speed must be positive;
// speed 2 gives half as many samples.
Signal replay(const Signal& signal, double out_rate, double speed, double depth, double modulation_hz)
{
    Signal out;
    out.rate = out_rate;
    const double length = static_cast<double>(signal.samples.size());
    for (std::size_t n = 0;; ++n) {
        const double t = static_cast<double>(n) / out_rate;
        double played = t;  // seconds of tape passed by time t, at nominal speed
        // The integral of a speed of 1 + depth * sin(2 pi f t), which keeps the position
        // continuous while the speed swings. The test on depth also keeps the default
        // modulation_hz of 0 from becoming a divisor.
        if (depth != 0) played += depth / (2 * pi * modulation_hz) * (1 - std::cos(2 * pi * modulation_hz * t));
        const double position = played * speed * signal.rate;
        if (position >= length) break;
        const auto centre = static_cast<long>(std::floor(position));
        double sum = 0;
        // Position 100.25 uses samples 89 to 112, twelve on each side. Taps beyond either end of
        // the recording count as silence.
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
    // Exact zeros are left out so that long pauses do not lower the figure. This works only while
    // the silence is still exactly zero: after an offset or noise has been added, the pauses count
    // too.
    for (double x : signal.samples)
        if (x != 0) sum += x * x, ++n;
    return n ? sum / static_cast<double>(n) : 0;
}

void scale(Signal& signal, double factor)
{
    for (double& x : signal.samples) x *= factor;
}

// Gives 0 for an empty or silent signal, so a caller that divides by it must rule those out first.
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
    // The power is measured after the filter, which takes some of it away; the requested ratio
    // therefore holds for the noise that is really added.
    double noise_power = 0;
    for (double x : noise) noise_power += x * x;
    noise_power /= static_cast<double>(noise.size());
    // The gain is an amplitude, hence the root of the power ratio. At 20 dB the noise gets 1/100
    // of the signal's power, a tenth of its RMS.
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
    // std::clamp needs its lower bound not above the upper one, so limit must not be negative.
    for (double& x : signal.samples) x = std::clamp(x, -limit, limit);
}

void quantize(Signal& signal, double step)
{
    // With step 0.25, 0.3 becomes 1.2 steps, rounds to 1 and gives 0.25. Step must not be zero.
    for (double& x : signal.samples) x = step * std::round(x / step);
}

void low_pass(Signal& signal, double cutoff_hz)
{
    auto filter = turbotape::scan::Biquad::low_pass(signal.rate, cutoff_hz, std::sqrt(0.5));
    for (double& x : signal.samples) x = filter.process(x);
}

Signal replay_drifting(const Signal& signal, double out_rate, double from_speed, double to_speed)
{
    Signal out;
    out.rate = out_rate;
    const double length = static_cast<double>(signal.samples.size());
    // The speed as a function of the tape's position p (in input samples) is
    // from + (to - from) * p / length; each output sample moves the position on by speed * in/out.
    double position = 0;
    // Input samples passed per output sample at nominal speed. Both speeds must be positive, or
    // position may never reach the end. From 0.9 to 1.1, the tape runs at 1.0 when half of it has
    // passed.
    const double step = signal.rate / out_rate;
    while (position < length) {
        const auto centre = static_cast<long>(std::floor(position));
        double sum = 0;
        for (long k = centre - sinc_half_width + 1; k <= centre + sinc_half_width; ++k)
            if (k >= 0 && k < static_cast<long>(length))
                sum += signal.samples[static_cast<std::size_t>(k)] * kernel(position - static_cast<double>(k));
        out.samples.push_back(sum);
        position += step * (from_speed + (to_speed - from_speed) * position / length);
    }
    return out;
}

void add_dropouts(Signal& signal, double depth_db, double seconds, std::uint32_t seed, double interval_s)
{
    std::mt19937 generator(seed);
    // Decibels to an amplitude factor: a depth of 20 dB leaves 0.1 of the level.
    const double floor = std::pow(10, -depth_db / 20);
    const double ramp = 1e-3 * signal.rate;  // samples
    const double length = seconds * signal.rate, interval = interval_s * signal.rate;
    const auto total = static_cast<double>(signal.samples.size());
    // Only whole intervals get a dropout; a shorter remainder at the end gets none of its own.
    for (double start = 0; start + interval <= total; start += interval) {
        const double begin = start + std::uniform_real_distribution<double>(0, interval - length)(generator);
        for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(begin + length + 2 * ramp); ++i) {
            const double t = static_cast<double>(i) - begin;
            // 1 outside, floor inside, straight ramps between.
            const double into = std::clamp(std::min(t, length + 2 * ramp - t) / ramp, 0.0, 1.0);
            // With a floor of 0.1, halfway along a ramp into is 0.5 and the gain is 1 - 0.9 * 0.5
            // = 0.55.
            signal.samples[i] *= 1 - (1 - floor) * into;
        }
    }
}

void pump_level(Signal& signal, double depth, double hz)
{
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
        const double t = static_cast<double>(i) / signal.rate;
        // Starts at full gain and is lowest half a period later: at 2 Hz, after a quarter second.
        signal.samples[i] *= 1 - depth * (0.5 - 0.5 * std::cos(2 * pi * hz * t));
    }
}

void add_clicks(Signal& signal, double height, double width_s, double interval_s, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    // Taken once before the first click, so that clicks already added do not make later ones
    // taller.
    const double top = height * peak(signal);
    const double width = width_s * signal.rate, interval = interval_s * signal.rate;
    const auto total = static_cast<double>(signal.samples.size());
    for (double start = 0; start + interval <= total; start += interval) {
        // The upper bound keeps the whole click inside its interval, and so inside the samples.
        // The interval must be longer than the click by at least one sample.
        const double begin = start + std::uniform_real_distribution<double>(0, interval - width - 1)(generator);
        const double sign = (generator() & 1) ? 1 : -1;
        // Rounding up starts at the first sample not before begin, so t runs from 0 towards 1 and
        // the bump rises from zero and returns to it.
        for (auto i = static_cast<std::size_t>(std::ceil(begin)); static_cast<double>(i) < begin + width; ++i) {
            const double t = (static_cast<double>(i) - begin) / width;
            signal.samples[i] += sign * top * (0.5 - 0.5 * std::cos(2 * pi * t));
        }
    }
}

void all_pass(Signal& signal, double hz)
{
    // The textbook second-order all-pass: numerator and denominator mirror each other.
    const double w = 2 * pi * hz / signal.rate, alpha = std::sin(w) / (2 * std::sqrt(0.5));
    // All divided by a0. The numerator is then a2, a1, 1 against the denominator's 1, a1, a2,
    // which leaves every frequency's level alone and shifts only its phase.
    const double a0 = 1 + alpha, a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& x : signal.samples) {
        const double y = a2 * x + a1 * x1 + x2 - a1 * y1 - a2 * y2;
        // Older values move on before newer ones replace them, and x is overwritten only
        // afterwards, because x1 needs the input and not the output.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        x = y;
    }
}

void shrink_negative_half_waves(Signal& signal, double share)
{
    for (double& x : signal.samples)
        if (x < 0) x *= 1 - share;
}

Signal with_music_before(const Signal& signal, double seconds, double loudness, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> gauss(0, 1);
    std::uniform_int_distribution<int> note(0, 36);
    Signal out;
    out.rate = signal.rate;
    const auto length = static_cast<std::size_t>(seconds * signal.rate);
    const auto chord_length = static_cast<std::size_t>(0.25 * signal.rate);  // a chord every quarter second
    std::vector<double> music(length);
    std::array<double, 3> tones{};
    for (std::size_t i = 0; i < length; ++i) {
        // The first sample already draws a chord, so tones is never used unset. Notes are 0 to 36
        // semitones above 110 Hz, which spans 110 to 880 Hz.
        if (i % chord_length == 0)
            for (double& hz : tones) hz = 110 * std::pow(2, note(generator) / 12.0);
        const double t = static_cast<double>(i) / signal.rate;
        double x = 0.02 * gauss(generator);
        for (double hz : tones) x += std::sin(2 * pi * hz * t) + 0.3 * std::sin(2 * pi * 3 * hz * t);
        music[i] = x;
    }
    double most = 0;
    for (double x : music) most = std::max(most, std::fabs(x));
    // Scaled by the peak actually reached, since the sum of three tones, their overtones and the
    // noise has no fixed one.
    for (double& x : music) x *= loudness / most;
    out.samples = std::move(music);
    out.samples.insert(out.samples.end(), signal.samples.begin(), signal.samples.end());
    return out;
}

Signal noise_like(const Signal& signal, double rms, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> gauss(0, rms);
    Signal noise;
    noise.rate = signal.rate;
    noise.samples.resize(signal.samples.size());
    for (double& x : noise.samples) x = gauss(generator);
    return noise;
}

bool write_lossy(const std::string& path, const Signal& signal, double setting, bool headroom)
{
    const std::string wav = path + ".source.wav";
    if (!write_audio(wav, signal, SF_FORMAT_WAV | (headroom ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16))) return false;
    const std::string extension = std::filesystem::path(path).extension().string();
    char value[32];
    std::snprintf(value, sizeof value, "%g", setting);
    // sox dithers a float source afresh on every run unless told to repeat itself (-R): the same
    // recording then makes the same copy every time.
    std::vector<std::string> command;
    if (extension == ".mp3") command = {"/usr/bin/lame", "--quiet", "-b", value, wav, path};
    else if (extension == ".opus") command = {"/usr/bin/opusenc", "--quiet", "--bitrate", value, wav, path};
    else if (extension == ".ogg") command = {"/usr/bin/sox", "-R", wav, "-C", value, path};
    else return false;
    test_support::RunOptions options;
    const auto result = test_support::run_program(command[0], {command.begin() + 1, command.end()}, options);
    std::filesystem::remove(wav);
    // Success needs both a zero exit status and an output file.
    return result.status == 0 && std::filesystem::exists(path);
}

bool write_audio(const std::string& path, const Signal& signal, int format, int channels, const Signal* second_channel)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(signal.rate);
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    // Without this, libsndfile lets samples beyond full scale wrap round to the opposite sign in
    // integer formats.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    double quality = 1.0;  // lossy codecs at their best
    sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    std::vector<double> frames;
    frames.reserve(signal.samples.size() * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
        frames.push_back(signal.samples[i]);
        // Frames are interleaved. Every channel after the first carries second_channel, or silence
        // where it is absent or too short; what it has beyond the signal's length is dropped.
        for (int c = 1; c < channels; ++c)
            frames.push_back(second_channel && i < second_channel->samples.size() ? second_channel->samples[i] : 0.0);
    }
    const auto count = static_cast<sf_count_t>(signal.samples.size());
    const bool ok = sf_writef_double(file, frames.data(), count) == count;
    // sf_close stands first so that the file is closed even when the write came up short; its own
    // failure counts as well.
    return sf_close(file) == 0 && ok;
}

}  // namespace scan_test
