/*
 * Sorts an open file into a kind by its first bytes and its size. T64 and P00 files must show a
 * signature, while a program file has none and passes whenever its bytes fit below the top of
 * memory. A failed read or size query makes a test return 0, so an unreadable file ends as
 * not_a_valid_file.
 */
#include "tapecast/kind_detection.hpp"

#include <algorithm>
#include <array>
#include <sys/stat.h>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/p00.hpp"
#include "turbotape/format/t64.hpp"

namespace tapecast {

namespace {

// The highest end address a C64 program can have: one past the last byte of its 64 KB.
constexpr long top_of_memory = 65536;


}  // namespace

long file_size(int descriptor)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return -1;
    return static_cast<long>(status.st_size);
}

int ist64(int ingresso)
{
    std::array<unsigned char, turbotape::format::t64::header_size> read_from_file;
    if (!turbotape::io::read_at(ingresso, 0, read_from_file.data(), read_from_file.size())) return 0;
    for (auto signature : turbotape::format::t64::accepted_signatures)
        if (std::equal(signature.begin(), signature.end(), read_from_file.begin())) return 1;
    return 0;
}

int isp00(int ingresso)
{
    std::array<unsigned char, turbotape::format::p00::min_size> read_from_file;
    if (!turbotape::io::read_at(ingresso, 0, read_from_file.data(), read_from_file.size())) return 0;
    if (!std::equal(turbotape::format::p00::signature.begin(), turbotape::format::p00::signature.end(), read_from_file.begin()))
        return 0;
    long size = file_size(ingresso);
    // Without this check a size of -1 would give a low end address and pass the test below.
    if (size < 0) return 0;
    long start_address = turbotape::format::read_le16(&read_from_file[turbotape::format::p00::start_offset]);
    long end_address = size + start_address - static_cast<long>(turbotape::format::p00::data_offset);
    return end_address <= top_of_memory ? 1 : 0;
}

int isprg(int ingresso)
{
    std::array<unsigned char, 2> read_from_file;
    if (!turbotape::io::read_at(ingresso, 0, read_from_file.data(), read_from_file.size())) return 0;
    long size = file_size(ingresso);
    if (size < 0) return 0;
    long start_address = turbotape::format::read_le16(read_from_file.data());
    // With start address 2049, a file of 63489 bytes ends at 65536 and is accepted; one byte more
    // gives 65537 and is refused. A file of just two bytes passes, its end equal to its start.
    long end_address = size + start_address - 2;
    return end_address <= top_of_memory ? 1 : 0;
}

filetype detect_type(int ingresso)
{
    // isprg has to come last: it would also accept a small T64 or P00 file, taking the first two
    // signature bytes for a start address.
    if (ist64(ingresso)) return t64;
    if (isp00(ingresso)) return p00;
    if (isprg(ingresso)) return prg;
    return not_a_valid_file;
}

}  // namespace tapecast
