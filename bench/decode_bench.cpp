// Decoding a generated 10-minute recording, as WAV and as TAP, each against a bare read of the
// same file through the same 64 KiB reads; prints the ratios and the peak memory.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "run_program.hpp"
#include "turbo_tape_generator.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/io/byte_sink.hpp"
#include "turbotape/io/byte_source.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

namespace decode = turbotape::decode;

constexpr double recording_seconds = 600;
constexpr std::size_t program_size = 65534;

// Programs of 65534 bytes, as many as fill ten minutes of recording.
std::vector<test_support::TurboFile> programs()
{
    const double seconds_per_program = program_size * 8 * 12.0 / 44100 + 2 * 630 * 8 * 9.5 / 44100 + 1;
    std::vector<test_support::TurboFile> files;
    for (double seconds = 0; seconds < recording_seconds; seconds += seconds_per_program) {
        test_support::Bytes bytes(program_size);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * (files.size() + 3) + i / 256);
        files.push_back(test_support::make_file("PROGRAM " + std::to_string(files.size()), 1, bytes));
    }
    return files;
}

// The WAV and the TAP file of the same programs, written in a child process so that building
// them leaves the benchmark's own peak memory untouched. Removed when the program ends.
struct Recordings {
    std::string dir;
    std::string wav, tap;
    int programs = 0;

    Recordings()
    {
        dir = (std::filesystem::temp_directory_path() / "turbotape-decode-bench-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) return;
        programs = static_cast<int>(::programs().size());
        pid_t child = ::fork();
        if (child == 0) {
            const auto files = ::programs();
            test_support::write_file(dir + "/recording.wav", test_support::wav_recording(files));
            test_support::write_file(dir + "/recording.tap", test_support::tap_recording(files));
            ::_exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
        wav = dir + "/recording.wav";
        tap = dir + "/recording.tap";
    }
    ~Recordings()
    {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

// Counts what the decoder writes, as a file would take it.
class CountingSink final : public turbotape::io::ByteSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override
    {
        written += bytes.size();
        return true;
    }
    std::uint64_t written = 0;
};

// Takes every file, its data going through an output buffer, and counts the good ones.
class CountingHandler final : public decode::DecodingHandler {
public:
    turbotape::io::BufferedWriter* file_found(const decode::FoundFile&) override
    {
        writer.emplace(sink);
        return &*writer;
    }
    bool file_read(const decode::FoundFile&, const decode::FileEnd& end) override
    {
        if (end.verdict == decode::Verdict::complete) ++good;
        return true;
    }

    CountingSink sink;
    std::optional<turbotape::io::BufferedWriter> writer;
    int good = 0;
};

// A decoding session over the whole file, as tapegrab runs it. Returns the number of files whose
// checksum matched, -1 when the file could not be decoded.
int decode_file(const std::string& path)
{
    turbotape::io::Descriptor input(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    decode::DecodingSession session(input.get());
    CountingHandler handler;
    if (!session.run(handler)) return -1;
    return handler.good;
}

// The same file through the same 64 KiB reads, each byte looked at once.
long bare_read(const std::string& path)
{
    turbotape::io::Descriptor input(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<unsigned char> block(turbotape::io::DescriptorSource::block_size);
    long sum = 0;
    ssize_t n;
    while ((n = ::read(input.get(), block.data(), block.size())) > 0)
        for (ssize_t i = 0; i < n; ++i) sum += block[i];
    return sum;
}

const Recordings& recordings()
{
    static const Recordings r;
    return r;
}

void decode_against_bare_read(benchmark::State& state, const std::string& path)
{
    if (path.empty()) {
        state.SkipWithError("could not write the recording");
        return;
    }
    using clock = std::chrono::steady_clock;
    double decode_seconds = 0, read_seconds = 0;
    int files = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        files = decode_file(path);
        auto t1 = clock::now();
        benchmark::DoNotOptimize(bare_read(path));
        auto t2 = clock::now();
        decode_seconds += std::chrono::duration<double>(t1 - t0).count();
        read_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double runs = static_cast<double>(state.iterations());
    if (files != recordings().programs) state.SkipWithError("the decoder lost programs of the recording");
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["files_decoded"] = files;
    state.counters["decode_ms"] = 1000 * decode_seconds / runs;
    state.counters["bare_read_ms"] = 1000 * read_seconds / runs;
    state.counters["decode_per_read"] = decode_seconds / read_seconds;
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

void BM_DecodeTenMinuteWav(benchmark::State& state) { decode_against_bare_read(state, recordings().wav); }
void BM_DecodeTenMinuteTap(benchmark::State& state) { decode_against_bare_read(state, recordings().tap); }
BENCHMARK(BM_DecodeTenMinuteWav)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeTenMinuteTap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
