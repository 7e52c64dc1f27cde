// Fuzz target: TAP pulse data decoded as it arrives in pieces must give what a decoding session
// over the whole data gives, Turbo Tape and ROM-format files alike: the same files of each format
// in the same order, with the same headers, bytes, statistics, verdicts and repairs.
//
// Input: byte 0 (bit 0) the TAP version, bits 1-7 the largest piece less one; byte 1 seeds the
// piece sizes; the rest is the pulse data.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/scratch.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/tap_stream_decoder.hpp"
#include "turbotape/format/tap.hpp"
#include "turbotape/io/byte_sink.hpp"

namespace {

using namespace turbotape;
using namespace turbotape::decode;
namespace tap = format::tap;

struct Heard {
    BlockFormat format;
    std::optional<RomFileType> rom_type;
    FileHeader header;
    std::vector<std::uint8_t> data;
    Verdict verdict;
    bool repaired;
    std::vector<std::size_t> repaired_positions, repaired_header_positions;
    PulseStatistics statistics;

    bool operator==(const Heard&) const = default;
};

class Collector final : public DecodingHandler {
public:
    std::vector<Heard> files;

    io::BufferedWriter* file_found(const FoundFile&) override
    {
        writer_.reset();
        sink_.emplace();
        writer_.emplace(*sink_);
        return &*writer_;
    }
    bool file_read(const FoundFile& file, const FileEnd& end) override
    {
        (void)writer_->flush();
        files.push_back({file.format, file.rom_type, file.header, {sink_->bytes().begin(), sink_->bytes().end()},
                         end.verdict, end.repaired, end.repaired_positions, end.repaired_header_positions,
                         end.statistics});
        return true;
    }

private:
    std::optional<io::MemorySink> sink_;
    std::optional<io::BufferedWriter> writer_;
};

// The files of one format, in order: a ROM-format file whose verdict is final only after a Turbo
// Tape file behind it comes after that file in a stream, so only each format's order is kept.
std::vector<Heard> of_format(const std::vector<Heard>& files, BlockFormat format)
{
    std::vector<Heard> chosen;
    for (const Heard& h : files)
        if (h.format == format) chosen.push_back(h);
    return chosen;
}

std::vector<std::uint8_t> tap_file(std::uint8_t version, std::span<const std::uint8_t> pulse_data)
{
    std::vector<std::uint8_t> file(tap::pulses_offset, 0);
    for (std::size_t i = 0; i < tap::signature.size(); ++i) file[i] = static_cast<std::uint8_t>(tap::signature[i]);
    file[tap::version_offset] = version;
    for (int i = 0; i < 4; ++i)
        file[tap::data_length_offset + i] = static_cast<std::uint8_t>((pulse_data.size() >> (8 * i)) & 0xFF);
    file.insert(file.end(), pulse_data.begin(), pulse_data.end());
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::uint8_t version = data[0] & 1;
    const std::size_t largest = 1 + (data[0] >> 1);
    std::uint32_t seed = data[1];
    const std::span<const std::uint8_t> pulse_data(data + 2, size - 2);

    const std::vector<std::uint8_t> file = tap_file(version, pulse_data);
    Collector whole;
    if (!DecodingSession(file, {.rom_format = true}).run(whole).ok()) fuzz::fail("the session refused a TAP file");

    Collector streamed;
    TapStreamDecoder decoder(streamed, version, {.rom_format = true});
    for (std::size_t at = 0; at < pulse_data.size();) {
        seed = seed * 1664525 + 1013904223;
        const std::size_t n = std::min(pulse_data.size() - at, 1 + (seed >> 16) % largest);
        decoder.add(pulse_data.subspan(at, n));
        at += n;
    }
    decoder.finish();

    for (BlockFormat format : {BlockFormat::turbo_tape, BlockFormat::rom})
        if (of_format(streamed.files, format) != of_format(whole.files, format))
            fuzz::fail(format == BlockFormat::rom ? "streamed ROM-format files differ from the session's"
                                                  : "streamed Turbo Tape files differ from the session's");
    return 0;
}
