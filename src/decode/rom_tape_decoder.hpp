// The files of a ROM-format recording, one at a time: each block's two copies are read and made
// into one, and the blocks of a file put together with their header.
#pragma once

#include <csignal>
#include <optional>

#include "rom_block.hpp"
#include "rom_block_reader.hpp"
#include "rom_block_repair.hpp"
#include "rom_file.hpp"
#include "rom_pulse_source.hpp"

namespace turbotape::decode {

class RomTapeDecoder {
public:
    // stop_flag is polled at every pulse: once non-zero, the decoder behaves as if the recording
    // had ended there (a signal handler may set it).
    RomTapeDecoder(RomPulseSource& pulses, const volatile std::sig_atomic_t& stop_flag);

    // The next file: a program (a header of type 1 or 3 and the data block after it), a data file
    // (a header of type 4 and the data blocks after it) or an end-of-tape marker (a header of type
    // 5, without bytes); nothing once the recording has ended. Blocks that belong to no header
    // are passed over. A program whose data block is missing, with a header found in its place,
    // comes without bytes as a checksum error.
    std::optional<RomFile> next_file();

    bool ended() const { return reader_.ended() && !held_block_ && !held_; }

private:
    struct BlockPair {
        std::optional<RomBlock> first, repeat;
    };
    std::optional<BlockPair> next_pair();
    std::optional<RomRepairedBlock> next_repaired_block();

    RomBlockReader reader_;
    std::optional<RomBlock> held_block_;      // read while looking for a repeat, not one
    std::optional<RomRepairedBlock> held_;    // read while looking for data, the next file's header
};

}  // namespace turbotape::decode
