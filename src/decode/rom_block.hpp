// One ROM-format block as read from tape: its bytes with the verdict of each byte's check bit,
// its checkbyte, and which of the two copies it is.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace turbotape::decode {

// Which recording of a block: the countdown $89..$81 opens the first, $09..$01 the repeat.
enum class RomCopy { first, repeat };

struct RomBlock {
    RomCopy copy = RomCopy::first;
    std::vector<std::uint8_t> bytes;  // after the countdown, the checkbyte not among them
    // Per byte of bytes: read whole with its check bit holding. A byte whose pulses could not be
    // read at all is kept in its place as 0 with a false here.
    std::vector<bool> parity_ok;
    std::optional<std::uint8_t> checkbyte;  // nothing when the block is incomplete
    bool checkbyte_parity_ok = false;
    // The block's end was never read: the recording ended inside it, or its signal broke off.
    bool incomplete = false;
    // Where the reading of the block ended, as a position in the recording's file.
    std::uint64_t end_position = 0;

    // The checkbyte was read with its check bit holding and is the XOR of the bytes.
    bool checksum_holds() const
    {
        if (incomplete || !checkbyte || !checkbyte_parity_ok) return false;
        std::uint8_t x = 0;
        for (std::uint8_t b : bytes) x ^= b;
        return x == *checkbyte;
    }

    // Every check bit and the checkbyte hold.
    bool good() const
    {
        if (!checksum_holds()) return false;
        for (bool ok : parity_ok)
            if (!ok) return false;
        return true;
    }
};

}  // namespace turbotape::decode
