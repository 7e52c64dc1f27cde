// Decoding a 10-minute recording made by the encoder, against merely reading it through the same 256-byte reads.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/turbo_tape.hpp"
#include "turbotape/format/wav.hpp"
#include "tapegrab/globals.hpp"
#include "tapegrab/pulses.hpp"
#include "tapegrab/recording_input.hpp"
#include "tapegrab/turbo_reader.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/encode/turbo_tape_writer.hpp"

namespace {

namespace tg = tapegrab;
namespace tt = turbotape::format::turbo_tape;

constexpr double recording_seconds = 600;
constexpr std::size_t program_size = 65534;

// Encodes programs of 65534 bytes, one second of silence apart, until the recording lasts ten
// minutes; returns its path (empty on failure) and the number of programs in it.
std::string make_recording(int& programs)
{
    std::string dir = (std::filesystem::temp_directory_path() / "turbotape-decode-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return {};
    std::string recording = dir + "/recording.wav";
    turbotape::io::Descriptor out(::open(recording.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    bool ok = out.is_open() && ::lseek(out.get(), turbotape::format::wav::header_size, SEEK_SET) >= 0;
    turbotape::encode::WavFileSink sink(out.get());
    turbotape::C64Name name = turbotape::C64Name::blank();
    const double seconds_per_program = 2 * (630 + 9 + 1) * 78.0 / turbotape::format::wav::sample_rate + 1 +
                                       program_size * 8 * 12.0 / turbotape::format::wav::sample_rate;
    programs = 0;
    for (double seconds = 0; ok && seconds < recording_seconds; seconds += seconds_per_program, ++programs) {
        std::vector<unsigned char> bytes(program_size);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * (programs + 3) + i / 256);
        if (programs > 0) turbotape::encode::append_silence(sink, turbotape::format::wav::sample_rate);
        turbotape::io::MemorySource data(bytes);
        turbotape::encode::TurboTapeWriter(sink, false)
            .write_file({turbotape::AddressBytes::from(1, 1 + program_size), name}, program_size, data);
    }
    ok = ok && sink.finish().ok() && out.reset();
    if (!ok) {
        ::unlink(recording.c_str());
        ::rmdir(dir.c_str());
        return {};
    }
    return recording;
}

// The generated file, removed when the program ends.
struct Recording {
    int programs = 0;
    std::string path = make_recording(programs);
    ~Recording()
    {
        if (path.empty()) return;
        ::unlink(path.c_str());
        ::rmdir(std::filesystem::path(path).parent_path().c_str());
    }
};

// The decoder's reading path over the whole file: checks, buffer, classifier, block search and
// bytes. Returns the number of files whose checksum matched.
int decode(const std::string& path)
{
    turbotape::io::Descriptor input(::open(path.c_str(), O_RDONLY));
    tg::ingresso = input.get();
    tg::end_of_file = 0;
    if (tg::check_if_valid(tg::ingresso) != 1 || ::lseek(tg::ingresso, 44, SEEK_SET) != 44) return -1;
    tg::generic_bit = tg::bit;
    tg::init_buffering();
    int good = 0;
    for (;;) {
        unsigned char type;
        do {
            tg::seek_for_header();
            type = tg::readbyte();
        } while (!tg::end_of_file && !tt::is_header_type(type));
        unsigned char header[tt::header_block_size - 1];
        for (auto& b : header) b = tg::readbyte();
        tg::seek_for_header();
        tg::readbyte();
        if (tg::end_of_file) break;
        int start = header[0] + 256 * header[1], end = header[2] + 256 * header[3];
        unsigned char checksum = 0;
        tg::writing = 1;
        tg::init_stats();
        for (int a = start; a < end && !tg::end_of_file; ++a) checksum ^= tg::readbyte();
        tg::writing = 0;
        if (tg::readbyte() == checksum && !tg::end_of_file) ++good;
    }
    tg::ingresso = -1;
    return good;
}

// The same file through the same 256-byte reads, and nothing else.
long bare_read(const std::string& path)
{
    turbotape::io::Descriptor input(::open(path.c_str(), O_RDONLY));
    unsigned char buf[256];
    long sum = 0;
    ssize_t n;
    while ((n = ::read(input.get(), buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) sum += buf[i];
    return sum;
}

void BM_DecodeTenMinuteRecording(benchmark::State& state)
{
    static const Recording recording;
    const std::string& path = recording.path;
    if (path.empty()) {
        state.SkipWithError("could not write the recording");
        return;
    }
    using clock = std::chrono::steady_clock;
    double decode_seconds = 0, read_seconds = 0;
    int files = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        files = decode(path);
        auto t1 = clock::now();
        benchmark::DoNotOptimize(bare_read(path));
        auto t2 = clock::now();
        decode_seconds += std::chrono::duration<double>(t1 - t0).count();
        read_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    double runs = static_cast<double>(state.iterations());
    if (files != recording.programs) state.SkipWithError("the decoder lost programs of the recording");
    state.counters["files_decoded"] = files;
    state.counters["decode_ms"] = 1000 * decode_seconds / runs;
    state.counters["bare_read_ms"] = 1000 * read_seconds / runs;
    state.counters["decode_per_read"] = decode_seconds / read_seconds;
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_DecodeTenMinuteRecording)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
