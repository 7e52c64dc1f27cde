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
};

// The best block the copies give; either may be missing (null), not both. Without a first copy
// the repeat stands in for it, every byte of it counted as taken from the repeat.
RomRepairedBlock repair_block(const RomBlock* first, const RomBlock* repeat);

}  // namespace turbotape::decode
