// Encoding a 60 KB program file into a WAV file, next to writing the same number of bytes in large writes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "turbotape/containers/program_input.hpp"
#include "turbotape/encode/recording.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/format/wav.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

constexpr std::size_t program_size = 60000;

// A scratch folder holding the program and the outputs, removed at exit.
struct Scratch {
    std::filesystem::path dir;
    std::string program;
    std::string output;
    std::string plain;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "encode_bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        program = (dir / "program").string();
        output = (dir / "out.wav").string();
        plain = (dir / "plain").string();
        // A program file: the start address $0801, then the program's bytes.
        std::vector<unsigned char> bytes(2 + program_size);
        bytes[0] = 0x01;
        bytes[1] = 0x08;
        for (std::size_t i = 2; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + i / 256);
        turbotape::io::Descriptor fd(::open(program.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        if (!fd.is_open() || !turbotape::io::write_all(fd.get(), bytes.data(), bytes.size())) std::abort();
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
};

Scratch& scratch()
{
    static Scratch s;
    return s;
}

long max_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Encodes the program file once, the way tapecast does, and returns the length of the finished file.
off_t encode_once()
{
    turbotape::io::Descriptor in(::open(scratch().program.c_str(), O_RDONLY));
    turbotape::io::Descriptor out(::open(scratch().output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!in.is_open() || !out.is_open() || ::lseek(out.get(), turbotape::format::wav::header_size, SEEK_SET) < 0)
        std::abort();
    auto input = turbotape::containers::ProgramInput::from_descriptor(in.get());
    turbotape::encode::WavFileSink sink(out.get());
    turbotape::encode::RecordingObserver quiet;
    turbotape::encode::Recording recording(sink, {}, quiet);
    if (!recording.record_input(input, "program").ok() || !sink.finish().ok()) std::abort();
    struct stat info;
    ::fstat(out.get(), &info);
    return info.st_size;
}

// The same number of bytes written in 1 MiB writes, and nothing else.
void bare_write(off_t length)
{
    static const std::vector<unsigned char> block(1 << 20, 128);
    turbotape::io::Descriptor out(::open(scratch().plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    off_t left = length;
    while (left > 0) {
        std::size_t n = left < off_t(block.size()) ? std::size_t(left) : block.size();
        if (!turbotape::io::write_all(out.get(), block.data(), n)) std::abort();
        left -= off_t(n);
    }
}

// Both timed in the same iterations, so that the ratio compares like with like.
void BM_EncodeSixtyKilobyteProgram(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    double encode_seconds = 0, write_seconds = 0;
    off_t length = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        length = encode_once();
        auto t1 = clock::now();
        bare_write(length);
        auto t2 = clock::now();
        encode_seconds += std::chrono::duration<double>(t1 - t0).count();
        write_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["samples"] = double(length - 44);
    state.counters["encode_ms"] = 1000 * encode_seconds / runs;
    state.counters["bare_write_ms"] = 1000 * write_seconds / runs;
    state.counters["encode_per_write"] = encode_seconds / write_seconds;
    state.counters["peak_rss_MB"] = double(max_rss_kib()) / 1024;
}
BENCHMARK(BM_EncodeSixtyKilobyteProgram)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
