/*
 * Finds the programs in an open input and prints them, keeping nothing between calls: the kind is
 * detected and the fields are read again each time. get_entry is the centre. It picks the T64
 * record reader or the reader shared by P00 and program files, and passes their values on only
 * when the whole read succeeded. get_used_entries and the T64 listing walk the numbers from 1 to
 * the directory size and rely on get_entry returning 0 to pass over unused records.
 */
#include "tapecast/directory.hpp"

#include <array>
#include <cstdio>
#include <cstring>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/p00.hpp"
#include "turbotape/format/t64.hpp"
#include "tapecast/kind_detection.hpp"

namespace tapecast {

namespace {

// Buffers for a name need one byte more than this, since both readers write a zero at index 16.
constexpr std::size_t name_size = 16;  // a C64 name, without its terminator
constexpr std::size_t prg_data_offset = 2;  // a program file's bytes follow its start address

using turbotape::io::read_at;

// Directory record count of a T64 archive; false when the record is not in use. A record that
// does not lie whole within the file is not in use either.
bool read_t64_record(int count, int ingresso, int* start_address, int* end_address, long* offset, char* entry_name)
{
    using namespace turbotape::format::t64;
    int total = get_total_entries(ingresso);
    // Entry numbers start at 1. The check comes before the cast to size_t below, which would turn
    // a negative number into a huge one.
    if (count < 1 || count > total) return false;
    long position = static_cast<long>(record_position(static_cast<std::size_t>(count)));
    // When file_size fails it gives -1, which is below the end of any record, so that case is
    // refused here too.
    if (position + static_cast<long>(record_size) > file_size(ingresso)) return false;
    std::array<unsigned char, record_size> record;
    if (!read_at(ingresso, position, record.data(), record.size())) return false;
    // Only entry type 1 with a file type other than 0 counts as used; a record with any other
    // entry type is treated like a free one.
    if (record[entry_type_offset] != 1 || record[file_type_offset] == 0) return false;
    *start_address = static_cast<int>(turbotape::format::read_le16(&record[start_offset]));
    *end_address = static_cast<int>(turbotape::format::read_le16(&record[end_offset]));
    *offset = static_cast<long>(turbotape::format::read_le32(&record[data_offset_offset]));
    // The record holds the name without a terminator, so exactly 16 bytes are copied and the zero
    // is added behind them.
    std::memcpy(entry_name, &record[turbotape::format::t64::name_offset], name_size);
    entry_name[name_size] = 0;
    return true;
}

// The single program of a P00 or program file: its start address stands just in front of its
// bytes at data_offset. A P00 file keeps its name at name_at; a program file has none
// (name_at < 0) and goes on tape as 16 blanks.
bool read_single_program(int ingresso, long data_offset, long name_at, int* start_address, int* end_address,
                         long* offset, char* entry_name)
{
    std::array<unsigned char, 2> address;
    // For a program file data_offset is 2, so the address is read from the very start of the file.
    if (!read_at(ingresso, data_offset - 2, address.data(), address.size())) return false;
    if (name_at >= 0 && !read_at(ingresso, name_at, entry_name, name_size)) return false;
    if (name_at < 0) std::memset(entry_name, ' ', name_size);
    entry_name[name_size] = 0;
    // The end address is not stored but follows from the file's size, and lies one past the last
    // byte: 1002 bytes with the data at 2 and start address 2049 give 1002 + 2049 - 2 = 3049.
    long size = file_size(ingresso);
    if (size < 0) return false;
    *start_address = static_cast<int>(turbotape::format::read_le16(address.data()));
    *end_address = static_cast<int>(size + *start_address - data_offset);
    *offset = data_offset;
    return true;
}

// "y" for exactly one, "ies" otherwise, after "entr".
const char* entries_suffix(int number) { return number == 1 ? "y" : "ies"; }

}  // namespace

int get_total_entries(int ingresso)
{
    // The field is read without checking the kind, so the result means something only for a T64
    // archive. A failed read gives 0, and loops from 1 to the total then do nothing.
    std::array<unsigned char, 2> field;
    if (!read_at(ingresso, turbotape::format::t64::max_entries_offset, field.data(), field.size())) return 0;
    return static_cast<int>(turbotape::format::read_le16(field.data()));
}

int get_used_entries(int ingresso)
{
    int total = get_total_entries(ingresso);
    int used = 0;
    int start_address, end_address;
    long offset;
    char entry_name[name_size + 1];
    // get_entry returns 1 or 0, so its results add up to the count; the values it fills in are not
    // used here.
    for (int count = 1; count <= total; ++count)
        used += get_entry(count, ingresso, &start_address, &end_address, &offset, entry_name);
    return used;
}

void get_tape_name(char* tape_name, int ingresso)
{
    using turbotape::format::t64::tape_name_size;
    std::array<unsigned char, tape_name_size> field{};
    // A failed read may have filled part of the field; clearing it again makes the result an empty
    // name instead of a fragment.
    if (!read_at(ingresso, turbotape::format::t64::tape_name_offset, field.data(), field.size())) field.fill(0);
    std::memcpy(tape_name, field.data(), tape_name_size);
    tape_name[tape_name_size] = 0;
}

int get_entry(int count, int ingresso, int* start_address, int* end_address, long* offset, char* entry_name)
{
    // Temporaries keep the outputs untouched when a read fails half way.
    int start = 0, end = 0;
    long where = 0;
    char name[name_size + 1];
    bool found = false;
    // Only the T64 reader looks at count. The other kinds hold a single program, which every
    // number reaches.
    switch (detect_type(ingresso)) {
    case t64: found = read_t64_record(count, ingresso, &start, &end, &where, name); break;
    case p00:
        found = read_single_program(ingresso, turbotape::format::p00::data_offset, turbotape::format::p00::name_offset, &start, &end,
                                    &where, name);
        break;
    case prg: found = read_single_program(ingresso, prg_data_offset, -1, &start, &end, &where, name); break;
    case not_a_valid_file: break;
    }
    if (!found) return 0;
    *start_address = start;
    *end_address = end;
    *offset = where;
    // Copies all 17 bytes; the terminator is among them, because both readers set it before they
    // return true.
    std::memcpy(entry_name, name, sizeof name);
    return 1;
}

void list_contents(int ingresso)
{
    int start_address, end_address;
    long offset;
    char entry_name[name_size + 1];
    switch (detect_type(ingresso)) {
    case t64: {
        int total = get_total_entries(ingresso);
        int used = get_used_entries(ingresso);
        char tape_name[turbotape::format::t64::tape_name_size + 1];
        get_tape_name(tape_name, ingresso);
        std::printf("%d total entr%s, %d used entr%s, tape name: %s\n", total, entries_suffix(total), used,
                    entries_suffix(used), tape_name);
        std::printf("                      Start address    End address\n");
        std::printf("  No. Name              dec   hex       dec   hex\n");
        std::printf("--------------------------------------------------\n");
        // The number printed is the place in the directory, so unused records leave gaps: with
        // record 2 of 3 unused, the rows are numbered 1 and 3.
        for (int count = 1; count <= total; ++count)
            if (get_entry(count, ingresso, &start_address, &end_address, &offset, entry_name))
                std::printf("%5d %s %5d  %04x     %5d  %04x\n", count, entry_name, start_address, start_address,
                            end_address, end_address);
        break;
    }
    case p00:
        if (get_entry(1, ingresso, &start_address, &end_address, &offset, entry_name))
            std::printf("Start address: %d (hex %04x), end address: %d (hex %04x), name: %s\n", start_address,
                        start_address, end_address, end_address, entry_name);
        break;
    // No name is printed, since get_entry would give 16 blanks for a program file.
    case prg:
        if (get_entry(1, ingresso, &start_address, &end_address, &offset, entry_name))
            std::printf("Start address: %d (hex %04x), end address: %d (hex %04x)\n", start_address, start_address,
                        end_address, end_address);
        break;
    case not_a_valid_file: break;
    }
}

}  // namespace tapecast
