// Measures how far each kind of damage can go before a program of the test recording fails to
// come back through tapescan and tapegrab: prints, per damage and sample rate, the last level that
// passed and the first that failed, and the same for a plain zero-crossing measurement of the same
// files as a reference. A measuring tool, not a test: scan_breaking_points [--rom] [filter...]
// sweeps only the damages whose names hold one of the filters; with --rom, the recording is
// tapecast -r's of the ROM-format tests' programs, read back with tapegrab -r. With --digest first,
// it prints instead, for every level of every sweep, a checksum of tapescan's TAP file and whether
// every program came back: two builds whose digests are the same measure every one of those
// recordings alike.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

#include "scan_runs.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace {

using namespace scan_test;

constexpr double level = 0.35;  // as in the degradation tests
constexpr unsigned parallel_runs = 6;

struct Sweep {
    const char* name;
    const char* unit;
    std::vector<double> values;  // from mild to severe
    std::function<Signal(const Signal&, double rate, double value)> apply;
    // A lossy format's file name (its extension names the encoder, the value is its setting), or
    // none for a WAV file of the damaged signal.
    const char* lossy_file = nullptr;
    // The WAV file's samples (or a lossy encoder's source's): 16-bit, or float where the damage
    // reaches beyond full scale.
    int wav_subtype = SF_FORMAT_PCM_16;
};

Signal plain(const Signal& s, double r, double) { return replay(s, r); }

std::vector<double> range(double from, double to, double step)
{
    std::vector<double> values;
    for (double v = from; step > 0 ? v <= to + 1e-9 : v >= to - 1e-9; v += step) values.push_back(v);
    return values;
}

const std::vector<Sweep>& sweeps()
{
    static const std::vector<Sweep> table = {
        {"white noise", "dB SNR", range(15, 3, -1), [](const Signal& s, double r, double v) { Signal d = replay(s, r); add_noise(d, v, 1); return d; }},
        {"hiss (8 kHz)", "dB SNR", range(12, 4, -0.5), [](const Signal& s, double r, double v) { Signal d = replay(s, r); add_noise(d, v, 2, 8000); return d; }},
        {"50 Hz hum", "x peak", {1.5, 5, 10, 20, 40, 80, 160, 320}, [](const Signal& s, double r, double v) { Signal d = replay(s, r); scale(d, 1 / (1 + v)); add_hum(d, v * level / (1 + v)); return d; }},
        {"DC offset at half level", "x peak", range(0.95, 4.55, 0.4), [](const Signal& s, double r, double v) { Signal d = replay(s, r); scale(d, 0.5); add_offset(d, v * level * 0.5); return d; }},
        {"slow", "speed", range(0.8, 0.6, -0.01), [](const Signal& s, double r, double v) { return replay(s, r, v); }},
        {"fast", "speed", range(1.2, 1.5, 0.01), [](const Signal& s, double r, double v) { return replay(s, r, v); }},
        {"flutter 6 Hz", "depth", range(0.08, 0.3, 0.02), [](const Signal& s, double r, double v) { return replay(s, r, 1, v, 6); }},
        {"wow 0.5 Hz", "depth", range(0.12, 0.4, 0.02), [](const Signal& s, double r, double v) { return replay(s, r, 1, v, 0.5); }},
        {"clipping", "times", {64, 256, 1024, 4096, 16384, 65536}, [](const Signal& s, double r, double v) { Signal d = replay(s, r); scale(d, v); clip(d, level); return d; }},
        {"8-bit level", "steps", {2, 1, 0.75, 0.6, 0.55, 0.5}, [](const Signal& s, double r, double v) { Signal d = replay(s, r); scale(d, v / 128.0 / level); quantize(d, 1 / 128.0); return d; }},
        {"low-pass", "Hz", range(2000, 1000, -100), [](const Signal& s, double r, double v) { Signal d = replay(s, r); low_pass(d, v); return d; }},
        {"dropouts 20 ms", "dB", range(20, 80, 5), [](const Signal& s, double r, double v) { Signal d = replay(s, r); add_dropouts(d, v, 0.02, 4); return d; }},
        {"dropouts 50 ms", "dB", range(20, 80, 5), [](const Signal& s, double r, double v) { Signal d = replay(s, r); add_dropouts(d, v, 0.05, 5); return d; }},
        {"dropouts 100 ms", "dB", range(20, 80, 5), [](const Signal& s, double r, double v) { Signal d = replay(s, r); add_dropouts(d, v, 0.1, 6); return d; }},
        {"level pumping 4 Hz", "depth", {0.9, 0.95, 0.97, 0.98, 0.99, 0.995}, [](const Signal& s, double r, double v) { Signal d = replay(s, r); pump_level(d, v, 4); return d; }},
        {"level pumping 40 Hz", "depth", {0.9, 0.95, 0.97, 0.98, 0.99, 0.995}, [](const Signal& s, double r, double v) { Signal d = replay(s, r); pump_level(d, v, 40); return d; }},
        // Clicks are written as float samples: at the tape's level of 0.35, a 16-bit file would
        // clip a click of twice the peak or more where it meets a half cycle of its own sign, and
        // the pulses under its top would be lost to the file, not to the scan.
        {"clicks 0.2 ms, 1 per s", "x peak", {2, 3, 4, 6, 8, 12, 16}, [](const Signal& s, double r, double v) { Signal d = replay(s, r); add_clicks(d, v, 0.0002, 1, 7); return d; }, nullptr, SF_FORMAT_FLOAT},
        {"clicks 1 ms, 1 per 5 s", "x peak", {2, 4, 6, 8, 12, 16}, [](const Signal& s, double r, double v) { Signal d = replay(s, r); add_clicks(d, v, 0.001, 5, 8); return d; }, nullptr, SF_FORMAT_FLOAT},
        {"clicks 2x peak, 1 per s", "ms", {0.2, 0.3, 0.5, 0.7, 1, 1.5, 2}, [](const Signal& s, double r, double v) { Signal d = replay(s, r); add_clicks(d, 2, v / 1000, 1, 9); return d; }, nullptr, SF_FORMAT_FLOAT},
        {"all-pass", "Hz", {1000, 2000, 3000, 4000, 5000, 6000}, [](const Signal& s, double r, double v) { Signal d = replay(s, r); all_pass(d, v); return d; }},
        {"negative half-waves shrunk", "share", range(0.5, 0.95, 0.05), [](const Signal& s, double r, double v) { Signal d = replay(s, r); shrink_negative_half_waves(d, v); return d; }},
        {"speed drift", "+-", range(0.2, 0.4, 0.02), [](const Signal& s, double r, double v) { return replay_drifting(s, r, 1 - v, 1 + v); }},
        {"Ogg Vorbis", "quality", {6, 4, 3, 2, 1, 0, -1}, plain, "rec.ogg"},
        {"MP3", "kbit/s", {128, 96, 80, 64, 56, 48, 40, 32}, plain, "rec.mp3"},
        {"Opus", "kbit/s", {96, 64, 48, 40, 32, 24, 16}, plain, "rec.opus"},
        // A rough copy: clicks of four times the peak and 1 ms every 5 s, the speed drifting by
        // 5 % each way, the negative half-waves halved, hum at half the peak, through Vorbis.
        {"rough copy (Ogg Vorbis)", "quality", {6, 4, 3, 2, 1}, [](const Signal& s, double r, double) {
             Signal d = replay_drifting(s, r, 0.95, 1.05);
             add_clicks(d, 4, 0.001, 5, 13);
             shrink_negative_half_waves(d, 0.5);
             add_hum(d, 0.5 * level);
             return d;
         }, "rec.ogg", SF_FORMAT_FLOAT},
    };
    return table;
}

// The reference: the recording's first channel as it is, no filter, no hysteresis, and a pulse
// from one pass through zero in the given direction to the next, placed between samples by linear
// interpolation, written as the TAP file tap; false when the recording cannot be read.
bool write_zero_crossing_tap(const std::string& recording, const std::string& tap, bool falling)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(recording.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    std::vector<float> frames(static_cast<std::size_t>(info.channels) * 4096);
    turbotape::scan::TapEncoder encoder;
    std::vector<std::uint8_t> data;
    const double cycles_per_sample = turbotape::format::tap::pal_clock / static_cast<double>(info.samplerate);
    const double sign = falling ? -1 : 1;
    double previous = 0, last_crossing = -1;
    std::int64_t index = 0;
    for (sf_count_t read; (read = sf_readf_float(file, frames.data(), 4096)) > 0;) {
        for (sf_count_t k = 0; k < read; ++k, ++index) {
            const double x = sign * frames[static_cast<std::size_t>(k * info.channels)];
            if (previous < 0 && x >= 0) {
                const double crossing = static_cast<double>(index) - x / (x - previous);
                if (last_crossing >= 0 && !encoder.add((crossing - last_crossing) * cycles_per_sample)) break;
                last_crossing = crossing;
            }
            previous = x;
        }
        data.insert(data.end(), encoder.pending().begin(), encoder.pending().end());
        encoder.clear_pending();
    }
    sf_close(file);
    const auto header = turbotape::scan::tap_header(static_cast<std::uint32_t>(data.size()));
    std::string bytes(header.begin(), header.end());
    bytes.append(data.begin(), data.end());
    test_support::write_file(tap, bytes);
    return true;
}

// Whether every program comes back from the recording in dir through the plain zero crossings of
// either direction.
bool zero_crossings_pass(const test_support::TempDir& dir, const std::string& recording,
                         const std::vector<std::string>& programs, const std::vector<std::string>& grab_args)
{
    for (bool falling : {false, true})
        if (write_zero_crossing_tap((dir / recording).string(), (dir / "crossings.tap").string(), falling) &&
            grab_programs(dir, "crossings.tap", programs, grab_args).empty())
            return true;
    return false;
}

// Where the encoder of a lossy format is missing, its sweep is skipped with a note.
bool encoder_installed(const char* lossy_file)
{
    const std::string extension = std::filesystem::path(lossy_file).extension().string();
    const char* program = extension == ".mp3" ? "/usr/bin/lame" : extension == ".opus" ? "/usr/bin/opusenc" : "/usr/bin/sox";
    return std::filesystem::exists(program);
}

// FNV-1a over the file's bytes, or 0 when there is no such file.
std::uint64_t checksum(const std::filesystem::path& path)
{
    if (!std::filesystem::exists(path)) return 0;
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : test_support::read_file(path)) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> filters(argv + 1, argv + argc);
    const bool digest = !filters.empty() && filters.front() == "--digest";
    if (digest) filters.erase(filters.begin());
    const bool rom = !filters.empty() && filters.front() == "--rom";
    if (rom) filters.erase(filters.begin());
    const auto programs = rom ? random_programs({1, 700, 3000}, 21) : random_programs({1500, 5000, 20000}, 12);
    Signal clean = rom ? record(programs, {"-r"}) : record(programs);
    const std::vector<std::string> grab_args = rom ? std::vector<std::string>{"-r"} : std::vector<std::string>{};
    if (clean.samples.empty()) {
        std::fprintf(stderr, "tapecast did not record\n");
        return 1;
    }
    scale(clean, level / peak(clean));

    std::mutex print;
    std::vector<std::function<void()>> jobs;
    std::vector<std::string> digest_lines(1000);  // by job, printed in order at the end
    for (const Sweep& sweep : sweeps()) {
        if (!filters.empty() && std::none_of(filters.begin(), filters.end(), [&](const std::string& filter) {
                return std::string(sweep.name).find(filter) != std::string::npos;
            }))
            continue;
        if (sweep.lossy_file && !encoder_installed(sweep.lossy_file)) {
            std::printf("%-24s skipped: its encoder is not installed\n", sweep.name);
            continue;
        }
        for (double rate : {44100.0, 48000.0}) {
            if (digest) {
                for (double value : sweep.values)
                    jobs.push_back([&, rate, value, line = &digest_lines.at(jobs.size())] {
                        test_support::TempDir dir;
                        const Signal damaged = sweep.apply(clean, rate, value);
                        const std::string file = sweep.lossy_file ? sweep.lossy_file : "rec.wav";
                        const bool written = sweep.lossy_file ? write_lossy((dir / file).string(), damaged, value,
                                                                            sweep.wav_subtype == SF_FORMAT_FLOAT)
                                                              : write_audio((dir / file).string(), damaged,
                                                                            SF_FORMAT_WAV | sweep.wav_subtype);
                        const bool back = written && round_trip(dir, file, programs, {"-q"}, grab_args).empty();
                        const auto sum = checksum(dir / std::filesystem::path(file).replace_extension(".tap"));
                        char text[160];
                        std::snprintf(text, sizeof text, "%-24s %5.0f Hz %8g %s: TAP %016llx, %s\n", sweep.name, rate,
                                      value, sweep.unit, static_cast<unsigned long long>(sum), back ? "passes" : "fails");
                        *line = text;
                    });
                continue;
            }
            jobs.push_back([&, rate] {
                // tapescan's levels, and the plain zero crossings' on the same files; each sweep
                // ends at its first failure.
                double passed = NAN, failed = NAN, crossings_passed = NAN, crossings_failed = NAN;
                for (double value : sweep.values) {
                    if (!std::isnan(failed) && !std::isnan(crossings_failed)) break;
                    test_support::TempDir dir;
                    const Signal damaged = sweep.apply(clean, rate, value);
                    const std::string file = sweep.lossy_file ? sweep.lossy_file : "rec.wav";
                    const bool written =
                        sweep.lossy_file ? write_lossy((dir / file).string(), damaged, value, sweep.wav_subtype == SF_FORMAT_FLOAT)
                                         : write_audio((dir / file).string(), damaged, SF_FORMAT_WAV | sweep.wav_subtype);
                    if (std::isnan(crossings_failed))
                        (written && zero_crossings_pass(dir, file, programs, grab_args) ? crossings_passed
                                                                                         : crossings_failed) = value;
                    if (std::isnan(failed))
                        (written && round_trip(dir, file, programs, {"-q"}, grab_args).empty() ? passed : failed) = value;
                }
                std::lock_guard<std::mutex> lock(print);
                std::printf("%-24s %5.0f Hz: passes at %g %s, first fails at %g; zero crossings: %g, %g\n", sweep.name,
                            rate, passed, sweep.unit, failed, crossings_passed, crossings_failed);
                std::fflush(stdout);
            });
        }
    }
    std::vector<std::thread> threads;
    std::mutex next_lock;
    std::size_t next = 0;
    for (unsigned t = 0; t < parallel_runs; ++t)
        threads.emplace_back([&] {
            for (;;) {
                std::size_t job;
                {
                    std::lock_guard<std::mutex> lock(next_lock);
                    if (next == jobs.size()) return;
                    job = next++;
                }
                jobs[job]();
            }
        });
    for (auto& thread : threads) thread.join();
    for (const std::string& line : digest_lines) std::fputs(line.c_str(), stdout);
    return 0;
}
