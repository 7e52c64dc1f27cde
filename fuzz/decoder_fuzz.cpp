// The decoder on an arbitrary recording: in memory; through the decoding session over a
// descriptor, with a handler that hears every moment; and through the pulse sources over a byte
// source that hands out the recording in small blocks, so that every block boundary falls inside
// a pulse somewhere. All three must find the same files, bytes, verdicts and unexpected pulses.
// Then a T64 archive of what was found, each run on fresh objects.
#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <span>
#include <unistd.h>
#include <vector>

#include "fuzz/scratch.hpp"
#include "turbotape/containers/t64_builder.hpp"
#include "decode/block_decoder.hpp"
#include "turbotape/decode/decode_recording.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "decode/tap_pulse_reader.hpp"
#include "decode/wav_pulse_classifier.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/t64.hpp"
#include "turbotape/io/byte_sink.hpp"
#include "turbotape/io/byte_source.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

namespace decode = turbotape::decode;
namespace t64 = turbotape::format::t64;

// The RIFF size field (offsets 4 to 7) is never read by the decoder; its lowest bit picks
// inversion, and the next byte the size of the small blocks (1 to 64 bytes).
constexpr std::size_t inverted_flag_offset = 4;
constexpr std::size_t block_size_offset = 5;
constexpr std::size_t largest_small_block = 64;  // bytes

// Everything a decoding tells: the files, and the unexpected pulses in the order they came.
struct Decoding {
    std::vector<decode::DecodedFile> files;
    std::vector<decode::UnexpectedPulse> pulses;
    int ended_before_data = 0;  // reports of an end inside or right after a header block
};

bool same_decoding(const Decoding& a, const Decoding& b)
{
    if (a.pulses != b.pulses || a.ended_before_data != b.ended_before_data || a.files.size() != b.files.size())
        return false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const auto &x = a.files[i], &y = b.files[i];
        if (!(x.header == y.header) || x.data != y.data || x.verdict != y.verdict || !(x.statistics == y.statistics))
            return false;
    }
    return true;
}

// Writes down every moment of a session; takes every file.
class Recorder final : public decode::DecodingHandler {
public:
    explicit Recorder(Decoding& decoding) : decoding_(decoding) {}
    turbotape::io::BufferedWriter* file_found(const decode::FoundFile&) override
    {
        sink_.emplace();
        writer_.emplace(*sink_);
        return &*writer_;
    }
    bool file_read(const decode::FoundFile& file, const decode::FileEnd& end) override
    {
        decoding_.files.push_back({file.header, file.format, sink_->take(), end.verdict, end.statistics});
        return true;
    }
    void ended_before_data(const decode::FoundFile*) override { ++decoding_.ended_before_data; }
    void unexpected_pulse_length(const decode::UnexpectedPulse& pulse) override { decoding_.pulses.push_back(pulse); }

private:
    Decoding& decoding_;
    std::optional<turbotape::io::MemorySink> sink_;
    std::optional<turbotape::io::BufferedWriter> writer_;
};

// A span handed out in blocks of a few bytes, as a descriptor might deliver it.
class SmallBlockSource final : public turbotape::io::ByteSource {
public:
    SmallBlockSource(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t block)
        : bytes_(bytes), next_(std::min(start, bytes.size())), block_(block)
    {
    }

private:
    Fill fill() override
    {
        if (next_ >= bytes_.size()) return Fill::end;
        const std::size_t count = std::min(block_, bytes_.size() - next_);
        set_window(bytes_.data() + next_, count, next_);
        next_ += count;
        return Fill::filled;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t next_;
    std::size_t block_;
};

// The file loop of a session, over the pulse source of the recording's kind fed in small blocks.
Decoding decode_in_small_blocks(std::span<const std::uint8_t> recording, const decode::RecordingInfo& info,
                                bool inverted, std::size_t block)
{
    Decoding decoding;
    Recorder recorder(decoding);
    SmallBlockSource bytes(recording, std::size_t(info.first_pulse), block);
    std::optional<decode::WavPulseClassifier> wav;
    std::optional<decode::TapPulseReader> tap;
    decode::PulseSource* pulses;
    if (info.kind == decode::RecordingKind::wav) pulses = &wav.emplace(bytes, inverted, &recorder);
    else pulses = &tap.emplace(bytes, info.tap_version);
    const volatile std::sig_atomic_t never = 0;
    decode::BlockDecoder decoder(*pulses, never);
    for (;;) {
        const std::optional<turbotape::FileHeader> header = decoder.next_file();
        if (!header) {
            if (decoder.search_end() != decode::SearchEnd::no_header) ++decoding.ended_before_data;
            return decoding;
        }
        const decode::FoundFile file{*header, decode::BlockFormat::turbo_tape};
        turbotape::io::BufferedWriter* out = recorder.file_found(file);
        decoder.read_data(*header, *out);
        const decode::PulseStatistics statistics = decoder.statistics();
        recorder.file_read(file, {decoder.finish_file(), statistics});
    }
}

// The archive must hold exactly the recorded files: header counts, records, and the data behind them.
void check_archive(const std::vector<std::uint8_t>& archive, const std::vector<const decode::DecodedFile*>& kept)
{
    const std::size_t directory_end = t64::header_size + t64::record_size * kept.size();
    if (archive.size() < directory_end) fuzz::fail("archive shorter than its directory");
    if (turbotape::format::read_le16(&archive[t64::max_entries_offset]) != kept.size() ||
        turbotape::format::read_le16(&archive[t64::used_entries_offset]) != kept.size())
        fuzz::fail("archive entry counts differ from the files recorded");
    std::size_t data_end = directory_end;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::uint8_t* record = &archive[t64::record_position(k + 1)];
        if (record[t64::entry_type_offset] != 1 || record[t64::file_type_offset] != 1)
            fuzz::fail("archive record not marked as used");
        if (turbotape::format::read_le32(&record[t64::data_offset_offset]) != data_end)
            fuzz::fail("archive data offset does not follow the previous file");
        const auto& data = kept[k]->data;
        if (archive.size() < data_end + data.size() ||
            !std::equal(data.begin(), data.end(), archive.begin() + static_cast<std::ptrdiff_t>(data_end)))
            fuzz::fail("archive data differ from the decoded bytes");
        data_end += data.size();
    }
    if (archive.size() != data_end) fuzz::fail("archive length differs from header, directory and data");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silence_standard_streams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> recording(data, size);
    const bool inverted = size > inverted_flag_offset && (data[inverted_flag_offset] & 1);
    const std::size_t block = size > block_size_offset ? 1 + data[block_size_offset] % largest_small_block : 1;

    Decoding in_memory;
    Recorder memory_recorder(in_memory);
    decode::DecodingSession memory_session(recording, {inverted});
    if (!memory_session.run(memory_recorder).ok()) return 0;  // not a recording it reads
    auto first = decode::decode_recording(recording, inverted);
    if (!first.ok()) fuzz::fail("decode_recording refuses what a session reads");
    Decoding whole{first->files, {}, 0};
    Decoding memory_files{in_memory.files, {}, 0};
    if (!same_decoding(whole, memory_files)) fuzz::fail("decode_recording differs from a session in memory");

    fuzz::write_scratch_file("recording", data, size);
    turbotape::io::Descriptor fd(::open(fuzz::scratch_path("recording").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) fuzz::fail("cannot open the scratch recording");
    Decoding from_file;
    Recorder file_recorder(from_file);
    decode::DecodingSession file_session(fd.get(), {inverted});
    if (!file_session.run(file_recorder).ok() || !same_decoding(in_memory, from_file))
        fuzz::fail("a session over a descriptor differs from one in memory");
    if (!same_decoding(in_memory, decode_in_small_blocks(recording, memory_session.recording(), inverted, block)))
        fuzz::fail("the recording in small blocks decodes differently");

    turbotape::containers::MemoryDataStore store;
    turbotape::containers::T64Builder builder(store);
    std::vector<const decode::DecodedFile*> kept;
    const auto& files = first->files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const decode::DecodedFile& file = files[i];
        const bool cut = file.verdict == decode::Verdict::cut_off;
        if (cut && i + 1 != files.size()) fuzz::fail("a file other than the last one was cut off");
        const std::size_t length = decode::tape_data_length(file.header);
        if (cut ? file.data.size() > length : file.data.size() != length)
            fuzz::fail("data length differs from the header's addresses");
        const std::uint64_t total = file.statistics.count[0] + file.statistics.count[1];
        if (!cut && total != 8u * file.data.size()) fuzz::fail("statistics do not count eight pulses per data byte");
        // A T64 record cannot hold a file ending at 65536, and the archive leaves it out.
        if (cut || length != file.header.data_length()) continue;
        const std::uint64_t at = builder.data_end();
        if (!store.write(file.data) || !builder.add_file(file.header, at).ok()) fuzz::fail("cannot store a file");
        kept.push_back(&file);
    }
    auto archive = turbotape::containers::archive_bytes(builder);
    if (!archive.ok()) fuzz::fail("the in-memory archive could not be written");
    check_archive(*archive, kept);
    // The library's own collection of the files, the one tapegrab -t writes, holds the same.
    auto collected = decode::t64_bytes(*first);
    if (!collected.ok() || *collected != *archive) fuzz::fail("the T64 collection differs from the files kept");
    return 0;
}
