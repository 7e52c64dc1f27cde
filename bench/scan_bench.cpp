// Scanning a 10-minute 16-bit 48 kHz stereo recording into a TAP file, as WAV and as FLAC, next
// to a bare read of the same file through libsndfile: every frame as float, in blocks of 64K
// frames. The figures are CPU time (user and system, every thread of the process), so that
// threads that merely share out the work gain nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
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
constexpr std::size_t frames_written_per_block = 4096;
constexpr sf_count_t frames_read_per_block = 65536;

// A recording of random Turbo Tape-like pulses (sine cycles of 204 and 340 us), as a sound card
// records a cassette: on the left channel at a quarter of full scale with a little noise, on the
// right one at half that level with more noise. Written block by block as WAV and as FLAC;
// removed at exit.
struct Recordings {
    std::filesystem::path dir;
    std::string wav, flac;
    Recordings()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "scan_bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        wav = (dir / "recording.wav").string();
        flac = (dir / "recording.flac").string();
        write(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        write(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    }
    ~Recordings() { std::filesystem::remove_all(dir); }

    static void write(const std::string& path, int format)
    {
        SF_INFO info{};
        info.samplerate = sample_rate;
        info.channels = 2;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (file == nullptr) std::abort();
        std::mt19937 generator(1);
        std::normal_distribution<float> noise(0, 0.01f);
        std::vector<float> block;
        const auto total = static_cast<std::uint64_t>(recording_seconds * sample_rate);
        double phase = 0, period = 204e-6;
        for (std::uint64_t written = 0; written < total;) {
            block.clear();
            for (std::size_t i = 0; i < frames_written_per_block; ++i) {
                const auto tape = static_cast<float>(std::sin(2 * M_PI * phase / period));
                block.push_back(0.25f * tape + noise(generator));
                block.push_back(0.125f * tape + 2 * noise(generator));
                phase += 1.0 / sample_rate;
                if (phase >= period) phase -= period, period = (generator() & 1) ? 340e-6 : 204e-6;
            }
            if (sf_writef_float(file, block.data(), frames_written_per_block) !=
                static_cast<sf_count_t>(frames_written_per_block))
                std::abort();
            written += frames_written_per_block;
        }
        if (sf_close(file) != 0) std::abort();
    }
};

const Recordings& recordings()
{
    static const Recordings files;
    return files;
}

// CPU seconds of every thread of the process so far.
double cpu_seconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The file read through libsndfile and nothing else.
double bare_read(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) std::abort();
    std::vector<float> samples(static_cast<std::size_t>(frames_read_per_block * info.channels));
    double sum = 0;
    while (sf_readf_float(file, samples.data(), frames_read_per_block) > 0) sum += samples[0];
    sf_close(file);
    return sum;
}

// Scans the file as tapescan does; false (with the reason set) when it fails.
bool scan(benchmark::State& state, const std::string& path)
{
    const std::string tap = (recordings().dir / "recording.tap").string();
    turbotape::io::Descriptor fd(::open(path.c_str(), O_RDONLY));
    auto input = tapescan::AudioInput::open(fd.get());
    if (!input) {
        state.SkipWithError("cannot read the recording");
        return false;
    }
    auto session = turbotape::scan::ScanSession::start(input->sample_rate(), input->channels());
    if (!session) {
        state.SkipWithError(session.error().detail.c_str());
        return false;
    }
    auto outcome = tapescan::scan_recording(*input, *session, tap);
    if (!outcome) {
        state.SkipWithError(outcome.error().detail.c_str());
        return false;
    }
    if (outcome->channel != 0) {
        state.SkipWithError("the scan took the channel without the tape");
        return false;
    }
    state.counters["pulses"] = static_cast<double>(outcome->pulses);
    return true;
}

// Both files in one run, each scan next to its bare read: the CPU time of the scan per CPU time
// of the read, for WAV and for FLAC.
void BM_ScanTenMinuteRecording(benchmark::State& state)
{
    const Recordings& files = recordings();
    double scan_wav = 0, read_wav = 0, scan_flac = 0, read_flac = 0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        if (!scan(state, files.wav)) return;
        double t1 = cpu_seconds();
        benchmark::DoNotOptimize(bare_read(files.wav));
        double t2 = cpu_seconds();
        if (!scan(state, files.flac)) return;
        double t3 = cpu_seconds();
        benchmark::DoNotOptimize(bare_read(files.flac));
        double t4 = cpu_seconds();
        scan_wav += t1 - t0;
        read_wav += t2 - t1;
        scan_flac += t3 - t2;
        read_flac += t4 - t3;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double runs = static_cast<double>(state.iterations());
    state.counters["wav_scan_cpu_ms"] = 1000 * scan_wav / runs;
    state.counters["wav_read_cpu_ms"] = 1000 * read_wav / runs;
    state.counters["wav_scan_per_read"] = scan_wav / read_wav;
    state.counters["flac_scan_cpu_ms"] = 1000 * scan_flac / runs;
    state.counters["flac_read_cpu_ms"] = 1000 * read_flac / runs;
    state.counters["flac_scan_per_read"] = scan_flac / read_flac;
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_ScanTenMinuteRecording)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// A channel without a tape: a minute of faint white noise (about -66 dBFS), 48 kHz, measured
// in memory. Noise has peaks far above its own level everywhere, so this is where looking for
// clicks costs the most; the figure is CPU milliseconds per second of the channel.
void BM_ScanFaintNoiseChannel(benchmark::State& state)
{
    constexpr double seconds = 60;
    std::mt19937 generator(2);
    std::normal_distribution<float> noise(0, 0.0005f);
    std::vector<float> samples(static_cast<std::size_t>(seconds * sample_rate));
    for (float& s : samples) s = noise(generator);
    double cpu = 0;
    for (auto _ : state) {
        const double start = cpu_seconds();
        auto session = turbotape::scan::ScanSession::start(sample_rate, 1);
        if (!session) {
            state.SkipWithError(session.error().detail.c_str());
            return;
        }
        for (std::size_t at = 0; at < samples.size(); at += frames_read_per_block)
            session->measure(std::span<const float>(samples).subspan(
                at, std::min<std::size_t>(frames_read_per_block, samples.size() - at)));
        benchmark::DoNotOptimize(session->finish());
        cpu += cpu_seconds() - start;
    }
    state.counters["cpu_ms_per_second"] = 1000 * cpu / static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_ScanFaintNoiseChannel)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
