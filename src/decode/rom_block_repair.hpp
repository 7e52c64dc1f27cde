// Making one block out of its two copies: the first copy where it is good, the repeat's bytes
// where the first copy's are bad and the repeat's good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rom_block.hpp"
#include "rom_file.hpp"

namespace turbotape::decode {

struct RomRepairedBlock {
    std::vector<std::uint8_t> bytes;
    RomVerdict verdict = RomVerdict::complete;
    std::vector<std::size_t> taken_from_repeat;  // positions in bytes, rising
    std::uint64_t end_position = 0;              // of the first copy, or of the repeat without one
};

// The best block the copies give; either may be missing (null), not both.
// - A good first copy, or a first copy alone, stands as it is.
// - Otherwise each byte comes from the first copy where its check bit holds, else from the repeat
//   where the repeat's does; repaired when the checkbyte then holds over the whole.
// - When it does not though every check bit held (a byte with two flipped bits), a good repeat
//   gives the bytes it differs in; failing that, of the bytes the copies differ in, the one
//   repeat byte that alone makes the checkbyte hold.
// - Without a first copy the repeat stands in for it, every byte counted as taken from it.
// A block neither copy holds whole is cut off; anything else that fails is a checksum error.
RomRepairedBlock repair_block(const RomBlock* first, const RomBlock* repeat);

}  // namespace turbotape::decode
