// The page's decoding of a TAP file: every Turbo Tape and ROM-format file as the page lists it, and
// the T64 archive of the programs, as tapegrab -t collects it, in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "turbotape/containers/t64_builder.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/t64_collection.hpp"
#include "turbotape/io/byte_sink.hpp"
#include "turbotape/result.hpp"

namespace page {

// One file found on the tape, as the page lists it.
struct ListedFile {
    std::string name;     // the C64 character codes of the header, trailing blanks left out
    std::string format;   // "turbo" or "rom"
    std::string type;     // "program", "relocatable-program" or "data"
    unsigned start = 0;
    unsigned end = 0;     // one past the last byte, from start up to 65536
    std::string verdict;  // one of verdicts
    std::vector<std::size_t> repaired_positions;         // in the data bytes, rising
    std::vector<std::size_t> repaired_header_positions;  // in the 192-byte header block, rising
    std::vector<std::uint8_t> bytes;  // a program as a .prg file; a data file's bytes as they are
};

// Every verdict a listed file can have.
inline constexpr const char* verdicts[] = {"ok", "repaired", "checksum-error", "broken"};

// The handler of a decoding session that lists every file and collects the archive.
class PageDecoding final : public turbotape::decode::DecodingHandler {
public:
    turbotape::io::BufferedWriter* file_found(const turbotape::decode::FoundFile&) override;
    bool file_read(const turbotape::decode::FoundFile& file, const turbotape::decode::FileEnd& end) override;

    const std::vector<ListedFile>& files() const { return files_; }
    // The T64 archive of the programs; nothing when no program went into it (tapegrab -t then
    // leaves none).
    turbotape::Result<std::optional<std::vector<std::uint8_t>>> archive() const;

private:
    std::vector<ListedFile> files_;
    std::optional<turbotape::io::MemorySink> sink_;
    std::optional<turbotape::io::BufferedWriter> writer_;
    turbotape::containers::MemoryDataStore store_;
    turbotape::decode::T64Collection archive_{store_};
};

// A TAP file decoded: its files in recording order and its archive.
struct Decoded {
    std::vector<ListedFile> files;
    std::optional<std::vector<std::uint8_t>> t64;
};

turbotape::Result<Decoded> decode_tap(std::span<const std::uint8_t> bytes);

}  // namespace page
