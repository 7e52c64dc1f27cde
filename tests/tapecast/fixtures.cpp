/*
 * Assembles test input as strings of raw bytes, with numbers stored low byte first and text cut or
 * filled to its field width. The P00 builder puts a signature, name and two zero bytes before the
 * bytes of a plain program file. The T64 builder joins a header, a directory and a data area,
 * working out offsets so that the records point at their own data.
 */
#include "fixtures.hpp"

#include <algorithm>

#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/p00.hpp"
#include "turbotape/format/t64.hpp"

namespace tapecast_test {

namespace {

std::string le16(unsigned value)
{
    unsigned char b[2];
    turbotape::format::write_le16(b, value);
    return std::string(reinterpret_cast<char*>(b), 2);
}

std::string le32(unsigned long value)
{
    unsigned char b[4];
    turbotape::format::write_le32(b, static_cast<std::uint32_t>(value));
    return std::string(reinterpret_cast<char*>(b), 4);
}

std::string padded(const std::string& text, std::size_t size, char fill)
{
    std::string s = text.substr(0, size);
    s.resize(size, fill);
    return s;
}

}  // namespace

std::string pattern(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345;
        // The index is mixed into the generator's upper bits, and the cast keeps the low byte.
        // Unsigned wraparound makes the sequence repeat for equal seeds.
        s[i] = static_cast<char>((x >> 16) ^ i);
    }
    return s;
}

std::string name16(const std::string& text) { return padded(text, 16, ' '); }

std::string prg(unsigned start, const std::string& data) { return le16(start) + data; }

std::string p00(const std::string& name_bytes, unsigned start, const std::string& data)
{
    std::string s(turbotape::format::p00::signature.begin(), turbotape::format::p00::signature.end());
    s += padded(name_bytes, 16, ' ');
    s += std::string(2, '\0');
    return s + prg(start, data);
}

std::string t64(const std::vector<T64Record>& records, unsigned total, const std::string& tape_name,
                const std::string& signature)
{
    std::string header = padded(signature, 32, '\0');
    header += std::string("\x00\x01", 2) + le16(total) + le16(static_cast<unsigned>(records.size())) + le16(0);
    header += padded(tape_name, turbotape::format::t64::tape_name_size, ' ');
    std::string directory, data;
    // Data begins behind the larger of the two slot counts: 6 slots give 64 + 6 * 32 = 256.
    unsigned long data_start = turbotape::format::t64::header_size + turbotape::format::t64::record_size * std::max<std::size_t>(total, records.size());
    for (const auto& r : records) {
        // Taken before this record's data are appended, so it marks their first byte.
        unsigned long offset = r.offset ? r.offset : data_start + data.size();
        if (!r.offset) data += r.data;
        directory += std::string(1, static_cast<char>(r.entry_type)) + std::string(1, static_cast<char>(r.file_type));
        directory += le16(r.start) + le16(r.end) + le16(0) + le32(offset) + le32(0) + name16(r.name);
    }
    // Slots without a record become zero bytes, keeping the data at data_start.
    directory.resize(data_start - turbotape::format::t64::header_size, '\0');
    return header + directory + data;
}

}  // namespace tapecast_test
