/*
 * Derives a file's end address and data length from its header.
 */
#include "turbotape/decode/tape_addresses.hpp"

namespace turbotape::decode {

unsigned tape_end_address(const FileHeader& header)
{
    const unsigned start = header.addresses.start(), end = header.addresses.end();
    // End 0 with start 0xC000 becomes 0x10000, so 0x4000 bytes; with start 0 it stays 0, no data.
    return end == 0 && start > 0 ? 0x10000 : end;
}

std::size_t tape_data_length(const FileHeader& header)
{
    const unsigned start = header.addresses.start(), end = tape_end_address(header);
    return end > start ? end - start : 0;
}

}  // namespace turbotape::decode
