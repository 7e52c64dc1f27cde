// Encoding a 60 KB program into a WAV file, next to writing the same number of bytes in large writes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "formats/descriptor.hpp"
#include "tapecast/turbo_writer.hpp"
#include "tapecast/wav_output.hpp"

namespace {

constexpr std::size_t program_size = 60000;
constexpr char spaces[] = "                ";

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
        std::vector<unsigned char> bytes(program_size);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + i / 256);
        formats::Descriptor fd(::open(program.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        if (!fd.is_open() || !formats::write_all(fd.get(), bytes.data(), bytes.size())) std::abort();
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

// Encodes the program once and returns the length of the finished file.
off_t encode_once()
{
    formats::Descriptor in(::open(scratch().program.c_str(), O_RDONLY));
    int uscita = tapecast::open_output(scratch().output);
    if (!in.is_open() || uscita < 0) std::abort();
    tapecast::convert(in.get(), uscita, 0x0801, 0x0801 + int(program_size), 0, spaces);
    if (!tapecast::create_WAV(uscita)) std::abort();
    struct stat info;
    ::fstat(uscita, &info);
    ::close(uscita);
    return info.st_size;
}

void BM_encode_60KB_program(benchmark::State& state)
{
    off_t length = 0;
    for (auto _ : state) length = encode_once();
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    state.counters["samples"] = double(length - 44);
    state.counters["max_rss_KiB"] = double(max_rss_kib());
}
BENCHMARK(BM_encode_60KB_program)->Unit(benchmark::kMillisecond);

void BM_large_writes_of_the_same_length(benchmark::State& state)
{
    const off_t length = encode_once();
    std::vector<unsigned char> block(1 << 20, 128);
    for (auto _ : state) {
        formats::Descriptor out(::open(scratch().plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        off_t left = length;
        while (left > 0) {
            std::size_t n = left < off_t(block.size()) ? std::size_t(left) : block.size();
            if (!formats::write_all(out.get(), block.data(), n)) std::abort();
            left -= off_t(n);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_large_writes_of_the_same_length)->Unit(benchmark::kMillisecond);

}  // namespace
