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

// Blocks read elsewhere, for a decoder that does not read its own: in recording order, nothing
// once they have ended.
class RomBlockSource {
public:
    virtual ~RomBlockSource() = default;
    virtual std::optional<RomBlock> next_block() = 0;

protected:
    RomBlockSource() = default;
    RomBlockSource(const RomBlockSource&) = default;
    RomBlockSource& operator=(const RomBlockSource&) = default;
};

class RomTapeDecoder {
public:
    // What a decoder has read beyond the file it gave last, for the next one: a block that was no
    // repeat, and a block that belonged to no file read so far.
    struct Lookahead {
        std::optional<RomBlock> block;
        std::optional<RomRepairedBlock> repaired;
    };

    // stop_flag is polled at every pulse: once non-zero, the decoder behaves as if the recording
    // had ended there (a signal handler may set it).
    RomTapeDecoder(RomPulseSource& pulses, const volatile std::sig_atomic_t& stop_flag);
    // Over blocks read elsewhere (which must outlive the decoder), going on from a lookahead that
    // another decoder over the same blocks left: a stream decoded piece by piece starts over
    // from the last file given, once more blocks have come.
    explicit RomTapeDecoder(RomBlockSource& blocks, Lookahead lookahead = {});
    RomTapeDecoder(const RomTapeDecoder&) = delete;
    RomTapeDecoder& operator=(const RomTapeDecoder&) = delete;

    // The next file: a program (a header of type 1 or 3 and the data block after it), a data file
    // (a header of type 4 and the data blocks after it) or an end-of-tape marker (a header of type
    // 5, without bytes); nothing once the recording has ended. Blocks that belong to no header
    // are passed over. A program whose data block is missing, with a header found in its place,
    // comes without bytes as a checksum error.
    std::optional<RomFile> next_file();

    bool ended() const { return (!reader_ || reader_->ended()) && !held_block_ && !held_; }

    Lookahead lookahead() const { return {held_block_, held_}; }

private:
    struct BlockPair {
        std::optional<RomBlock> first, repeat;
    };
    std::optional<RomBlock> next_block();
    std::optional<BlockPair> next_pair();
    std::optional<RomRepairedBlock> next_repaired_block();

    std::optional<RomBlockReader> reader_;  // the decoder's own, over pulses
    RomBlockSource* blocks_ = nullptr;       // or blocks read elsewhere
    std::optional<RomBlock> held_block_;      // read while looking for a repeat, not one
    std::optional<RomRepairedBlock> held_;    // read while looking for data, the next file's header
};

}  // namespace turbotape::decode
