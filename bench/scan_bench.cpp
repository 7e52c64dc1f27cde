// Scanning a 10-minute 16-bit 48 kHz stereo recording into a TAP file, next to merely reading the
// same file through libsndfile in the same blocks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sndfile.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "tapescan/audio_input.hpp"
#include "tapescan/scan.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

constexpr double recording_seconds = 600;
constexpr int sample_rate = 48000;
constexpr std::size_t frames_per_block = 4096;

// A recording of random Turbo Tape-like pulses (sine cycles of 204 and 340 us), as a sound card
// records a cassette: on the left channel at a quarter of full scale with a little noise, on the
// right one at half that level with more noise. Written block by block; removed at exit.
struct Recording {
    std::filesystem::path dir;
    std::string path;
    Recording()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "scan_bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        path = (dir / "recording.wav").string();
        SF_INFO info{};
        info.samplerate = sample_rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (file == nullptr) std::abort();
        std::mt19937 generator(1);
        std::normal_distribution<float> noise(0, 0.01f);
        std::vector<float> block;
        const auto total = static_cast<std::uint64_t>(recording_seconds * sample_rate);
        double phase = 0, period = 204e-6;
        for (std::uint64_t written = 0; written < total;) {
            block.clear();
            for (std::size_t i = 0; i < frames_per_block; ++i) {
                const auto tape = static_cast<float>(std::sin(2 * M_PI * phase / period));
                block.push_back(0.25f * tape + noise(generator));
                block.push_back(0.125f * tape + 2 * noise(generator));
                phase += 1.0 / sample_rate;
                if (phase >= period) phase -= period, period = (generator() & 1) ? 340e-6 : 204e-6;
            }
            if (sf_writef_float(file, block.data(), frames_per_block) != static_cast<sf_count_t>(frames_per_block))
                std::abort();
            written += frames_per_block;
        }
        if (sf_close(file) != 0) std::abort();
    }
    ~Recording() { std::filesystem::remove_all(dir); }
};

// The same file read through libsndfile in the same blocks, and nothing else.
double bare_read(const std::string& path)
{
    turbotape::io::Descriptor fd(::open(path.c_str(), O_RDONLY));
    auto input = tapescan::AudioInput::open(fd.get());
    if (!input) return -1;
    std::vector<float> samples;
    double sum = 0;
    for (;;) {
        auto read = input->read(samples, frames_per_block);
        if (!read || read.value() == 0) break;
        for (float x : samples) sum += x;
    }
    return sum;
}

void BM_ScanTenMinuteRecording(benchmark::State& state)
{
    static const Recording recording;
    const std::string tap = (recording.dir / "recording.tap").string();
    using clock = std::chrono::steady_clock;
    double scan_seconds = 0, read_seconds = 0;
    std::uint64_t pulses = 0;
    int channel = -1;
    for (auto _ : state) {
        auto t0 = clock::now();
        turbotape::io::Descriptor fd(::open(recording.path.c_str(), O_RDONLY));
        auto input = tapescan::AudioInput::open(fd.get());
        if (!input) {
            state.SkipWithError("cannot read the recording");
            return;
        }
        auto session = turbotape::scan::ScanSession::start(input->sample_rate(), input->channels());
        if (!session) {
            state.SkipWithError(session.error().detail.c_str());
            return;
        }
        auto outcome = tapescan::scan_recording(*input, *session, tap);
        auto t1 = clock::now();
        benchmark::DoNotOptimize(bare_read(recording.path));
        auto t2 = clock::now();
        if (!outcome) {
            state.SkipWithError(outcome.error().detail.c_str());
            return;
        }
        pulses = outcome->pulses;
        channel = outcome->channel;
        scan_seconds += std::chrono::duration<double>(t1 - t0).count();
        read_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double runs = static_cast<double>(state.iterations());
    if (channel != 0) state.SkipWithError("the scan took the channel without the tape");
    state.counters["pulses"] = static_cast<double>(pulses);
    state.counters["scan_ms"] = 1000 * scan_seconds / runs;
    state.counters["bare_read_ms"] = 1000 * read_seconds / runs;
    state.counters["scan_per_read"] = scan_seconds / read_seconds;
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_ScanTenMinuteRecording)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
