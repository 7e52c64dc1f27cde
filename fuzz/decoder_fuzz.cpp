// The decoder on an arbitrary recording, in memory: recognition, the pulse classifiers, the block
// decoder and a T64 archive of what it found, each run on fresh objects.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/scratch.hpp"
#include "turbotape/containers/t64_builder.hpp"
#include "turbotape/decode/decode_recording.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/t64.hpp"

namespace {

namespace decode = turbotape::decode;
namespace t64 = turbotape::format::t64;

// The RIFF size field (offsets 4 to 7) is never read by the decoder; its lowest bit picks inversion.
constexpr std::size_t inverted_flag_offset = 4;

bool same_files(const decode::DecodedRecording& a, const decode::DecodedRecording& b)
{
    if (a.files.size() != b.files.size()) return false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const auto &x = a.files[i], &y = b.files[i];
        if (!(x.header == y.header) || x.data != y.data || x.verdict != y.verdict || !(x.statistics == y.statistics))
            return false;
    }
    return true;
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
    auto first = decode::decode_recording(recording, inverted);
    if (!first.ok()) return 0;  // not a recording, or a WAV file of another format
    auto second = decode::decode_recording(recording, inverted);
    if (!second.ok() || !same_files(*first, *second)) fuzz::fail("a second decode of the same bytes differs");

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
    return 0;
}
