/*
 * Gathers the headers of files whose data already lie in a data store and writes them out as one
 * T64 archive: header, directory, then data. A file's data go into the store first, and the
 * position they were given there is handed to add_file with the header. write_archive then walks
 * the records twice in the same order, once for the directory and once for the data, so the
 * offsets computed in the first walk match where the second one puts the bytes. The store is
 * either a vector in memory or a file behind a descriptor.
 */
#include "turbotape/containers/t64_builder.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "turbotape/format/little_endian.hpp"
#include "turbotape/io/descriptor.hpp"

namespace turbotape::containers {

namespace t64 = format::t64;

bool MemoryDataStore::write(std::span<const std::uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
}

bool MemoryDataStore::read(std::uint64_t position, std::span<std::uint8_t> out)
{
    // The position is compared first so that the subtraction cannot wrap. With 10 bytes stored,
    // reading 2 from position 8 succeeds and reading 3 fails with out untouched.
    if (position > bytes_.size() || bytes_.size() - position < out.size()) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position), out.size(), out.begin());
    return true;
}

bool DescriptorDataStore::write(std::span<const std::uint8_t> bytes)
{
    if (!io::write_all_at(fd_, bytes.data(), bytes.size(), size_)) return false;
    // Advanced only after a complete write: after a failure the next write starts at the same
    // position and covers whatever part had arrived.
    size_ += bytes.size();
    return true;
}

bool DescriptorDataStore::read(std::uint64_t position, std::span<std::uint8_t> out)
{
    // A short count is a failure just as an error is, so the caller never takes a partly filled
    // buffer for the data.
    return io::read_full_at(fd_, out.data(), out.size(), position) == static_cast<ssize_t>(out.size());
}

std::array<std::uint8_t, t64::tape_name_size> t64_tape_name(std::string_view text)
{
    std::array<std::uint8_t, t64::tape_name_size> field;
    // Text shorter than the field is padded with spaces; longer text is cut at the field's end
    // without an error.
    field.fill(' ');
    for (std::size_t i = 0; i < field.size() && i < text.size(); ++i) {
        char c = text[i];
        field[i] = static_cast<std::uint8_t>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
    }
    return field;
}

std::string complete_t64_name(std::string name)
{
    const std::size_t n = name.size();
    // The length test keeps n - 4 from wrapping and also treats a bare ".t64" as a name without an
    // extension, so it becomes ".t64.t64"; "games.T64" stays as it is.
    if (n <= 4 || (name.compare(n - 4, 4, ".t64") != 0 && name.compare(n - 4, 4, ".T64") != 0)) name += ".t64";
    return name;
}

Result<void> T64Builder::add_file(const FileHeader& header, std::uint64_t data_position)
{
    // Refusing here keeps the number of records within the 16-bit count fields that write_archive
    // fills.
    if (full()) return Error{ErrorKind::limit_reached, "a T64 archive holds at most 65535 files"};
    records_.push_back({header, data_position});
    return {};
}

Result<void> T64Builder::write_archive(io::ByteSink& out, std::optional<std::string_view> tape_name) const
{
    const Error write_error{ErrorKind::cannot_write, "the archive could not be written"};
    const auto files = static_cast<std::uint32_t>(records_.size());

    // Without a tape name, the one in the template stays.
    std::array<std::uint8_t, t64::header_size> header = t64::header_template;
    if (tape_name) {
        auto field = t64_tape_name(*tape_name);
        std::copy(field.begin(), field.end(), header.begin() + t64::tape_name_offset);
    }
    format::write_le16(&header[t64::max_entries_offset], files);
    format::write_le16(&header[t64::used_entries_offset], files);
    // The data begin right behind the header and a directory of exactly files records. Every
    // file's offset must fit its 32-bit field, or the directory would point at the wrong data.
    const std::uint64_t first_offset = t64::header_size + t64::record_size * std::uint64_t(files);
    std::uint64_t last_offset = first_offset;
    // Offsets never decrease, so checking the last one covers them all. The last file's own length
    // is left out because only starting points are stored. Writing k + 1 < size() keeps the loop
    // from running when there are no records, where size() - 1 would wrap.
    for (std::size_t k = 0; k + 1 < records_.size(); ++k) last_offset += records_[k].header.data_length();
    if (last_offset > 0xFFFFFFFFu)
        return Error{ErrorKind::limit_reached, "the data would lie beyond the 4 GiB a T64 directory can point to"};

    // Nothing is written before the limit check above, so an archive refused for its size leaves
    // out untouched. A failure from here on can leave part of an archive behind.
    if (!out.write(header)) return write_error;
    std::uint64_t offset = first_offset;
    for (const Record& r : records_) {
        std::array<std::uint8_t, t64::record_size> record{};
        record[t64::entry_type_offset] = 1;
        record[t64::file_type_offset] = 1;
        record[t64::start_offset] = r.header.addresses.start_low;
        record[t64::start_offset + 1] = r.header.addresses.start_high;
        record[t64::end_offset] = r.header.addresses.end_low;
        record[t64::end_offset + 1] = r.header.addresses.end_high;
        format::write_le32(&record[t64::data_offset_offset], static_cast<std::uint32_t>(offset));
        // The name up to its first zero byte, zero-filled.
        const auto& name = r.header.name.bytes;
        std::copy(name.begin(), std::find(name.begin(), name.end(), 0), record.begin() + t64::name_offset);
        if (!out.write(record)) return write_error;
        // Must advance by the same length that the data loop below writes. An empty file adds
        // nothing, so it shares its offset with the file after it.
        offset += r.header.data_length();
    }

    // Each file's data come from where they were stored, so bytes of a file left out never end
    // up in another entry. A file's data never exceed 65535 bytes, both addresses being 16-bit.
    auto data = std::make_unique<std::uint8_t[]>(65536);
    for (const Record& r : records_) {
        const std::span<std::uint8_t> bytes(data.get(), r.header.data_length());
        if (bytes.empty()) continue;
        if (!store_.read(r.data_position, bytes))
            return Error{ErrorKind::cannot_read, "the stored data could not be read back"};
        if (!out.write(bytes)) return write_error;
    }
    return {};
}

Result<std::vector<std::uint8_t>> archive_bytes(const T64Builder& builder, std::optional<std::string_view> tape_name)
{
    io::MemorySink sink;
    // On failure the sink goes away with the partial archive and only the error is returned.
    if (auto written = builder.write_archive(sink, tape_name); !written) return written.error();
    return sink.take();
}

}  // namespace turbotape::containers
