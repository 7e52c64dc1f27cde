// Decoding TAP pulse data as it grows, with and without the ROM-format files: a generated tape of
// both formats given in pieces of a live scan's size and larger, against a decoding session with
// the rom_format option over the whole data; prints the time of each and the most pulses and
// blocks the ROM-format decoding held at once.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "decode/rom_stream_files.hpp"
#include "rom_tape_generator.hpp"
#include "turbo_tape_generator.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/tap_stream_decoder.hpp"
#include "turbotape/format/tap.hpp"
#include "turbotape/io/byte_sink.hpp"

namespace {

namespace decode = turbotape::decode;

// Takes every file and drops its bytes.
class Discarding final : public decode::DecodingHandler {
public:
    std::size_t files = 0;
    turbotape::io::BufferedWriter* file_found(const decode::FoundFile&) override { return &writer_; }
    bool file_read(const decode::FoundFile&, const decode::FileEnd&) override
    {
        ++files;
        return true;
    }

private:
    class Sink final : public turbotape::io::ByteSink {
    public:
        bool write(std::span<const std::uint8_t>) override { return true; }
    };
    Sink sink_;
    turbotape::io::BufferedWriter writer_{sink_};
};

// Ten ROM-format programs of 4 KB, each followed by a Turbo Tape program of 16 KB: about 47
// minutes of tape, 8 MB of pulse data.
const std::string& tape()
{
    static const std::string tap = [] {
        std::vector<std::uint32_t> cycles;
        for (unsigned i = 0; i < 10; ++i) {
            test_support::Bytes data(4096), turbo(16384);
            for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<unsigned char>(k * (i + 3) + k / 256);
            for (std::size_t k = 0; k < turbo.size(); ++k) turbo[k] = static_cast<unsigned char>(k * (i + 5));
            const test_support::RomTapeFile file{3, 0x1000, test_support::name_bytes("ROM " + std::to_string(i)), data};
            const auto rom = test_support::rom_cycles(test_support::rom_pulses(test_support::rom_blocks(file)).pulses);
            cycles.insert(cycles.end(), rom.begin(), rom.end());
            const auto fast = test_support::bits_to_cycles(test_support::bytes_to_bits(
                test_support::file_bytes(test_support::make_file("TURBO " + std::to_string(i), 0x0801, turbo))));
            cycles.insert(cycles.end(), fast.begin(), fast.end());
        }
        return test_support::tap_file(cycles);
    }();
    return tap;
}

std::span<const std::uint8_t> pulse_data()
{
    const std::string& t = tape();
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size())
        .subspan(turbotape::format::tap::pulses_offset);
}

// state.range(0): the piece size in bytes; state.range(1): 1 with the ROM-format files.
void BM_StreamDecoding(benchmark::State& state)
{
    const auto data = pulse_data();
    const auto piece = static_cast<std::size_t>(state.range(0));
    std::size_t files = 0;
    for (auto _ : state) {
        Discarding handler;
        decode::TapStreamDecoder decoder(handler, 1, {.rom_format = state.range(1) != 0});
        for (std::size_t at = 0; at < data.size(); at += piece) decoder.add(data.subspan(at, std::min(piece, data.size() - at)));
        decoder.finish();
        files = handler.files;
    }
    state.counters["pulse_data_MB"] = static_cast<double>(data.size()) / 1e6;
    state.counters["files"] = static_cast<double>(files);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_SessionOverTheWholeData(benchmark::State& state)
{
    const std::string& t = tape();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    std::size_t files = 0;
    for (auto _ : state) {
        Discarding handler;
        decode::DecodingSession session(bytes, {.rom_format = true});
        (void)session.run(handler);
        files = handler.files;
    }
    state.counters["files"] = static_cast<double>(files);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

// What the ROM-format decoding holds at most, given pieces of state.range(0) bytes.
void BM_RomStreamHeld(benchmark::State& state)
{
    const auto data = pulse_data();
    const auto piece = static_cast<std::size_t>(state.range(0));
    std::size_t most_pulses = 0, most_blocks = 0;
    for (auto _ : state) {
        decode::RomStreamFiles files(1);
        for (std::size_t at = 0; at < data.size(); at += piece) {
            files.add(data.subspan(at, std::min(piece, data.size() - at)));
            most_pulses = std::max(most_pulses, files.held_pulses());
            most_blocks = std::max(most_blocks, files.held_blocks());
            files.settled().clear();
        }
        files.finish();
    }
    state.counters["most_pulses_held"] = static_cast<double>(most_pulses);
    state.counters["most_blocks_held"] = static_cast<double>(most_blocks);
    state.counters["pulses_in_stream"] = static_cast<double>(data.size());
}

}  // namespace

// 128 bytes: about what a live scan adds per block of 2048 samples on a ROM-format tape.
BENCHMARK(BM_StreamDecoding)->ArgsProduct({{128, 16384}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionOverTheWholeData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RomStreamHeld)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1);
