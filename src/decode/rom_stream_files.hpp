// The ROM-format files of TAP pulse data that arrives piece by piece: the same block reader and
// file decoder as over a whole recording, run again from their last settled state whenever more
// pulses have come, so that each file is given with the verdict, bytes and repairs the whole data
// gives, the moment the pulses that settle it are there.
//
// The reader of blocks is kept as it stood at a place it can start over from (after its last
// block, while it hunts for a leader, between two bytes of a block), with the pulses since; the
// file decoder as it stood after its last file, with the blocks since. Pulses the reader ran out
// of too early give nothing: it starts over from its copy once more have come. Nothing is kept of
// the stream but a few bytes' pulses, the bytes of the block being read and the blocks of the
// file being read.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "rom_block.hpp"
#include "rom_block_reader.hpp"
#include "rom_file.hpp"
#include "rom_pulse_source.hpp"
#include "rom_tape_decoder.hpp"
#include "turbotape/format/tap.hpp"

namespace turbotape::decode {

class RomStreamFiles {
public:
    // A file whose verdict is final, and the bytes of pulse data up to the pulse that made it so.
    struct Settled {
        RomFile file;
        std::uint64_t at = 0;
    };

    // version: that of the TAP file the pulse data belongs to, 0 or 1.
    explicit RomStreamFiles(std::uint8_t version);
    // The reader's copies point at the pulses held here.
    RomStreamFiles(const RomStreamFiles&) = delete;
    RomStreamFiles& operator=(const RomStreamFiles&) = delete;

    // Decodes the next bytes of pulse data (the TAP file's bytes from offset 20 on, in order). The
    // bytes of a long pulse may be split between two calls.
    void add(std::span<const std::uint8_t> pulse_data);
    // The pulse data has ended: the files it cuts off are settled. Later add() calls are ignored.
    void finish();

    // The settled files not taken yet, in recording order; the end-of-tape marker is none.
    std::deque<Settled>& settled() { return settled_; }

    // Pulses held since the reader's copy, and blocks held for the file being read.
    std::size_t held_pulses() const { return pulses_.held(); }
    std::size_t held_blocks() const { return blocks_.size(); }

private:
    struct Pulse {
        std::uint32_t cycles;
        std::uint64_t end;  // bytes of pulse data up to the end of this pulse
    };

    // The pulses since the reader's copy, given to the reader in order; running out of them before
    // the data has ended is marked, so that what the reader made of it is dropped.
    class HeldPulses final : public RomPulseSource {
    public:
        explicit HeldPulses(RomStreamFiles& owner) : owner_(owner) {}
        std::optional<std::uint32_t> next_pulse() override;
        std::uint64_t position() const override;
        void restart_point() override;

        void append(Pulse pulse) { pulses_.push_back(pulse); }
        // Reads again from the pulse with the given number (counted from the stream's start).
        void rewind(std::uint64_t number);
        // Lets go of the pulses before the given number.
        void drop_before(std::uint64_t number);
        std::uint64_t next_number() const { return next_; }
        std::uint64_t consumed_bytes() const { return consumed_bytes_; }
        std::size_t held() const { return pulses_.size(); }

        bool ended = false;     // no pulse will be added
        bool ran_out = false;   // the reader asked beyond the pulses there are, before the end

    private:
        RomStreamFiles& owner_;
        std::vector<Pulse> pulses_;
        std::uint64_t first_ = 0;  // the number of pulses_[0]
        std::uint64_t bytes_before_first_ = 0;
        std::uint64_t next_ = 0;   // the number of the pulse the reader takes next
        std::uint64_t consumed_bytes_ = 0;
    };

    // The blocks since the decoder's last file, given to a decoder in order; running out of them
    // before the pulses have ended is marked, as for the pulses.
    class HeldBlocks final : public RomBlockSource {
    public:
        // ended: no block will be added, the end coming after the last one at end_at; at: where
        // the blocks before them ended.
        HeldBlocks(const std::deque<std::pair<RomBlock, std::uint64_t>>& blocks, bool ended, std::uint64_t at,
                   std::uint64_t end_at)
            : blocks_(blocks), ended_(ended), at_(at), end_at_(end_at)
        {
        }
        std::optional<RomBlock> next_block() override;

        std::size_t taken = 0;
        bool ran_out = false;
        std::uint64_t at() const { return at_; }  // where the last block taken ended

    private:
        const std::deque<std::pair<RomBlock, std::uint64_t>>& blocks_;
        bool ended_;
        std::uint64_t at_, end_at_;
    };

    void pulse(std::uint32_t cycles);
    // Runs the reader from its copy over the pulses held, and the decoder over the blocks settled.
    void read_blocks();
    void read_files();

    format::tap::PulseBytes pulse_bytes_;
    bool finished_ = false;
    std::uint64_t bytes_ = 0;  // of pulse data added

    HeldPulses pulses_{*this};
    const volatile std::sig_atomic_t never_stopped_ = 0;  // the readers' flag: the stream ends by finish()
    std::optional<RomBlockReader> reader_;  // the one reading now
    std::optional<RomBlockReader> copy_;    // settled: reads on from pulse copy_at_
    std::uint64_t copy_at_ = 0;
    bool blocks_ended_ = false;  // the reader has given its last block

    std::deque<std::pair<RomBlock, std::uint64_t>> blocks_;  // since the last file, with where each ended
    RomTapeDecoder::Lookahead lookahead_;
    std::uint64_t last_at_ = 0;  // where the last file was settled
    bool files_ended_ = false;
    std::deque<Settled> settled_;
};

}  // namespace turbotape::decode
