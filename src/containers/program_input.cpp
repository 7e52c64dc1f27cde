#include "turbotape/containers/program_input.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/p00.hpp"
#include "turbotape/io/descriptor.hpp"

namespace turbotape::containers {

namespace {

namespace t64 = turbotape::format::t64;
namespace p00 = turbotape::format::p00;

constexpr std::size_t program_file_data_offset = 2;

// The highest end address a C64 program can have: one past the last byte of its 64 KB.
constexpr std::uint64_t top_of_memory = 65536;  // a program file's bytes follow its start address

bool is_t64(std::span<const std::uint8_t> leading)
{
    if (leading.size() < t64::header_size) return false;
    // A copy of automatic storage, so that the table itself is never emitted as writable data.
    constexpr auto signatures = t64::accepted_signatures;
    for (std::string_view signature : signatures)
        if (std::equal(signature.begin(), signature.end(), leading.begin())) return true;
    return false;
}

// Whether a program loaded at the start address stored at start_at, whose bytes run from
// data_offset to the end of the file, ends at or below the top of memory.
bool fits_in_memory(std::span<const std::uint8_t> leading, std::size_t start_at, std::uint64_t data_offset,
                    std::uint64_t file_size)
{
    std::uint64_t start = format::read_le16(&leading[start_at]);
    return file_size + start - data_offset <= top_of_memory;
}

bool is_p00(std::span<const std::uint8_t> leading, std::uint64_t file_size)
{
    if (leading.size() < p00::min_size) return false;
    if (!std::equal(p00::signature.begin(), p00::signature.end(), leading.begin())) return false;
    return fits_in_memory(leading, p00::start_offset, p00::data_offset, file_size);
}

bool is_program_file(std::span<const std::uint8_t> leading, std::uint64_t file_size)
{
    if (leading.size() < program_file_data_offset) return false;
    return fits_in_memory(leading, 0, program_file_data_offset, file_size);
}

// The one program of a P00 or program file: its start address stands just in front of its bytes,
// which run to the end of the file.
ProgramEntry single_program(std::span<const std::uint8_t> leading, std::uint64_t data_offset, std::uint64_t file_size)
{
    ProgramEntry entry;
    entry.start_address = format::read_le16(&leading[data_offset - 2]);
    entry.end_address = unsigned(file_size + entry.start_address - data_offset);
    entry.data_offset = data_offset;
    entry.name = C64Name::blank();
    return entry;
}

// Reads the next directory record from file; false when the file ends inside it.
bool read_record(io::ByteSource& file, std::array<std::uint8_t, t64::record_size>& record)
{
    for (std::uint8_t& b : record) {
        int next = file.next();
        if (next < 0) return false;
        b = std::uint8_t(next);
    }
    return true;
}

}  // namespace

InputKind detect_input_kind(std::span<const std::uint8_t> leading, std::uint64_t file_size)
{
    if (is_t64(leading)) return InputKind::t64;
    if (is_p00(leading, file_size)) return InputKind::p00;
    if (is_program_file(leading, file_size)) return InputKind::program_file;
    return InputKind::not_recognised;
}

ProgramInput ProgramInput::from_descriptor(int fd)
{
    ProgramInput input;
    input.fd_ = fd;
    struct stat status;
    if (::fstat(fd, &status) != 0) return input;
    std::array<std::uint8_t, kind_detection_size> leading;
    ssize_t got = ::lseek(fd, 0, SEEK_SET) == 0 ? io::read_full(fd, leading.data(), leading.size()) : -1;
    if (got < 0) return input;
    io::DescriptorSource file(fd, t64::header_size);
    input.read(file, std::span(leading.data(), std::size_t(got)), std::uint64_t(status.st_size));
    return input;
}

ProgramInput ProgramInput::from_memory(std::span<const std::uint8_t> bytes)
{
    ProgramInput input;
    input.memory_ = bytes;
    io::MemorySource file(bytes, t64::header_size);
    input.read(file, bytes.first(std::min(bytes.size(), kind_detection_size)), bytes.size());
    return input;
}

void ProgramInput::read(io::ByteSource& file, std::span<const std::uint8_t> leading, std::uint64_t file_size)
{
    kind_ = detect_input_kind(leading, file_size);
    switch (kind_) {
    case InputKind::t64: {
        total_entries_ = format::read_le16(&leading[t64::max_entries_offset]);
        std::copy_n(&leading[t64::tape_name_offset], tape_name_.size(), tape_name_.begin());
        // A record that does not lie wholly within the file is not in use, nor is any behind it.
        std::array<std::uint8_t, t64::record_size> record;
        for (unsigned number = 1; number <= total_entries_ && read_record(file, record); ++number) {
            if (record[t64::entry_type_offset] != 1 || record[t64::file_type_offset] == 0) continue;
            ProgramEntry entry;
            entry.number = number;
            entry.start_address = format::read_le16(&record[t64::start_offset]);
            entry.end_address = format::read_le16(&record[t64::end_offset]);
            entry.data_offset = format::read_le32(&record[t64::data_offset_offset]);
            std::copy_n(&record[t64::name_offset], C64Name::size, entry.name.bytes.begin());
            entries_.push_back(entry);
        }
        break;
    }
    case InputKind::p00: {
        total_entries_ = 1;
        ProgramEntry entry = single_program(leading, p00::data_offset, file_size);
        std::copy_n(&leading[p00::name_offset], C64Name::size, entry.name.bytes.begin());
        entries_.push_back(entry);
        break;
    }
    case InputKind::program_file:
        total_entries_ = 1;
        entries_.push_back(single_program(leading, program_file_data_offset, file_size));
        break;
    case InputKind::not_recognised: break;
    }
}

const ProgramEntry* ProgramInput::find_entry(unsigned number) const
{
    auto place = std::lower_bound(entries_.begin(), entries_.end(), number,
                                  [](const ProgramEntry& e, unsigned n) { return e.number < n; });
    return place != entries_.end() && place->number == number ? &*place : nullptr;
}

std::string ProgramInput::tape_name_text() const
{
    std::string text;
    for (std::uint8_t b : tape_name_) {
        if (b == 0) break;
        text.push_back(char(b));
    }
    return text;
}

std::unique_ptr<io::ByteSource> ProgramInput::program_bytes(const ProgramEntry& entry) const
{
    if (fd_ >= 0) return std::make_unique<io::DescriptorSource>(fd_, entry.data_offset);
    std::size_t start = entry.data_offset < memory_.size() ? std::size_t(entry.data_offset) : memory_.size();
    return std::make_unique<io::MemorySource>(memory_, start);
}

}  // namespace turbotape::containers
