// Input files that hold C64 programs: T64 archives, P00 files and plain program files, told apart
// by their contents alone. A reader takes in the header and directory once and then hands out the
// entries and the bytes of each program, from a descriptor or from memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "turbotape/c64_file.hpp"
#include "turbotape/format/t64.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::containers {

// The kinds of input file, tried in this order: T64, then P00, then program file.
enum class InputKind { not_recognised, t64, p00, program_file };

// How many leading bytes kind detection looks at: a whole T64 header.
constexpr std::size_t kind_detection_size = format::t64::header_size;

// The kind of a file of file_size bytes that begins with leading (up to kind_detection_size bytes;
// fewer when the file is shorter). A P00 or program file must end at or below 65536.
InputKind detect_input_kind(std::span<const std::uint8_t> leading, std::uint64_t file_size);

// One program of an input file.
struct ProgramEntry {
    unsigned number = 1;         // the directory entry of a T64 archive, from 1; 1 for the others
    unsigned start_address = 0;  // where the first byte goes in the C64's memory
    unsigned end_address = 0;    // one past the last byte: as stored for T64, up to 65536 for the others
    std::uint64_t data_offset = 0;  // position of the first program byte in the input file
    C64Name name;                   // raw, as stored; 16 blanks for a plain program file

    // end_address - start_address, or 0 when the end does not lie above the start.
    std::uint64_t data_length() const { return end_address > start_address ? end_address - start_address : 0; }

    // What the tape's header block says about this program (an end of 65536 becomes 0).
    FileHeader header() const { return {AddressBytes::from(start_address, end_address), name}; }

    friend bool operator==(const ProgramEntry&, const ProgramEntry&) = default;
};

class ProgramInput {
public:
    // Reads the kind, the header and the directory of the file open on fd (not owned; it must stay
    // open while the reader is used). A file that cannot be read is not_recognised.
    static ProgramInput from_descriptor(int fd);

    // The same for a file held in memory, which must outlive the reader.
    static ProgramInput from_memory(std::span<const std::uint8_t> bytes);

    InputKind kind() const { return kind_; }

    // The used entries in ascending order of number: a T64 record is used when its entry type is 1,
    // its file type not 0 and it lies wholly in the file. A P00 or program file has its one program.
    const std::vector<ProgramEntry>& entries() const { return entries_; }

    // The entry of that number, or nullptr when it does not exist or is not used.
    const ProgramEntry* find_entry(unsigned number) const;

    // The directory size of a T64 archive (every slot, used or not); 1 for the others, 0 when not
    // recognised.
    unsigned total_entries() const { return total_entries_; }

    // The 24 bytes of a T64 archive's tape name, raw; zeros for the others.
    const std::array<std::uint8_t, format::t64::tape_name_size>& tape_name() const { return tape_name_; }

    // The tape name up to its first zero byte.
    std::string tape_name_text() const;

    // The bytes from the entry's data offset on; it ends where the file ends.
    std::unique_ptr<io::ByteSource> program_bytes(const ProgramEntry& entry) const;

private:
    ProgramInput() = default;
    void read(io::ByteSource& file, std::span<const std::uint8_t> leading, std::uint64_t file_size);

    InputKind kind_ = InputKind::not_recognised;
    std::vector<ProgramEntry> entries_;
    unsigned total_entries_ = 0;
    std::array<std::uint8_t, format::t64::tape_name_size> tape_name_{};
    int fd_ = -1;
    std::span<const std::uint8_t> memory_;
};

}  // namespace turbotape::containers
