/*
 * Writes a T64 archive front to back in one pass: the header, one directory record for each file,
 * then the data in the same order. The offsets in the directory are worked out before any data are
 * written, so both loops must walk the same records and take their lengths from data_length. The
 * data come from a separate temporary file, read at each record's own position.
 */
#include "tapegrab/t64_archive.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/t64.hpp"

namespace tapegrab {

namespace t64 = turbotape::format::t64;

namespace {

// The end address is exclusive: start 0x0801 and end 0x0900 give 255 bytes. An end at or below the
// start gives 0 instead of a huge unsigned difference.
constexpr unsigned data_length(const T64Record& record)
{
    unsigned start = record.start_low | (record.start_high << 8);
    unsigned end = record.end_low | (record.end_high << 8);
    return end > start ? end - start : 0;
}

// A file's data never exceed 65535 bytes, since both addresses are 16-bit.
constexpr std::size_t buffer_size = 65536;

}  // namespace

// Adds no terminating zero and cuts a longer source: "abc" with length 5 becomes "ABC" and two
// spaces.
void fill_with_spaces_and_convert_to_uppercase(char* dest, const char* src, int string_length)
{
    std::size_t source_length = std::strlen(src);
    for (int i = 0; i < string_length; ++i) {
        if (static_cast<std::size_t>(i) >= source_length) {
            dest[i] = ' ';
            continue;
        }
        char c = src[i];
        dest[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

void complete_t64_name(std::string& t64_name)
{
    const std::size_t n = t64_name.size();
    // The length test comes first, so n - 4 cannot wrap below zero. A bare ".t64" counts as a name
    // without an ending and becomes ".t64.t64".
    if (n <= 4 || (t64_name.compare(n - 4, 4, ".t64") != 0 && t64_name.compare(n - 4, 4, ".T64") != 0))
        t64_name += ".t64";
}

T64Result create_t64(const T64Record* list_element, int files, int des, const char* tape_name,
                     int temporaneo)
{
    turbotape::io::Descriptor archive(des);

    std::array<unsigned char, t64::header_size> T64_header = t64::header_template;
    // With a null tape_name the name already in the template stays.
    if (tape_name)
        fill_with_spaces_and_convert_to_uppercase(reinterpret_cast<char*>(&T64_header[t64::tape_name_offset]),
                                                  tape_name, t64::tape_name_size);
    turbotape::format::write_le16(&T64_header[t64::max_entries_offset], files);
    turbotape::format::write_le16(&T64_header[t64::used_entries_offset], files);
    if (!turbotape::io::write_all(archive.get(), T64_header.data(), T64_header.size())) return T64Result::write_failed;

    // The data begin right behind the header and a directory of exactly files records.
    std::uint64_t offset = t64::header_size + t64::record_size * static_cast<std::uint64_t>(files);
    for (int k = 0; k < files; ++k) {
        const T64Record& record = list_element[k];
        std::array<unsigned char, t64::record_size> byte{};
        byte[t64::entry_type_offset] = 1;
        byte[t64::file_type_offset] = 1;
        byte[t64::start_offset] = record.start_low;
        byte[t64::start_offset + 1] = record.start_high;
        byte[t64::end_offset] = record.end_low;
        byte[t64::end_offset + 1] = record.end_high;
        turbotape::format::write_le32(&byte[t64::data_offset_offset], static_cast<std::uint32_t>(offset));
        std::memcpy(&byte[t64::name_offset], record.name, t64::name_size);
        if (!turbotape::io::write_all(archive.get(), byte.data(), byte.size())) return T64Result::write_failed;
        // Lengths of 255 and 100 put the second file 255 bytes behind the first and a third one
        // 355 behind it. An empty file adds nothing, so it shares its offset with the next record.
        offset += data_length(record);
    }

    // Each file's data are taken from where they were written, so bytes of a file left out
    // never end up in another entry.
    auto buffer = std::make_unique<unsigned char[]>(buffer_size);
    for (int k = 0; k < files; ++k) {
        const T64Record& record = list_element[k];
        const unsigned file_length = data_length(record);
        if (file_length == 0) continue;
        if (!turbotape::io::read_at(temporaneo, record.data_position, buffer.get(), file_length))
            return T64Result::read_failed;
        if (!turbotape::io::write_all(archive.get(), buffer.get(), file_length)) return T64Result::write_failed;
    }

    // Closing can still report a failed write, so success is known only after it.
    return archive.reset() ? T64Result::written : T64Result::write_failed;
}

}  // namespace tapegrab
