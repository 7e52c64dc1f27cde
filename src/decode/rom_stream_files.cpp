#include "rom_stream_files.hpp"

#include <csignal>

#include "turbotape/format/rom_tape.hpp"
#include "turbotape/format/tap.hpp"

namespace turbotape::decode {

namespace {

namespace tap = format::tap;

// Pulses the reader takes before it is copied again: each copy costs an allocation or two and a
// copy of the block's bytes so far, each pulse between copies is read once more for every piece
// of data that comes.
constexpr std::uint64_t copy_spacing = 1024;

// Pulses let go of at once, at least: fewer would move the rest too often.
constexpr std::uint64_t least_dropped_pulses = 4096;

}  // namespace

std::optional<std::uint32_t> RomStreamFiles::HeldPulses::next_pulse()
{
    if (next_ - first_ < pulses_.size()) {
        const Pulse& pulse = pulses_[next_ - first_];
        ++next_;
        consumed_bytes_ = pulse.end;
        return pulse.cycles;
    }
    if (!ended) ran_out = true;
    return std::nullopt;
}

std::uint64_t RomStreamFiles::HeldPulses::position() const { return tap::pulses_offset + consumed_bytes_; }

void RomStreamFiles::HeldPulses::restart_point()
{
    // Once the pulses have run out, the reader has taken their end for the recording's: nothing
    // it does from then on may be started over from.
    if (ran_out || next_ - owner_.copy_at_ < copy_spacing || !owner_.reader_) return;
    owner_.copy_.emplace(*owner_.reader_);
    owner_.copy_at_ = next_;
}

void RomStreamFiles::HeldPulses::rewind(std::uint64_t number)
{
    next_ = number;
    consumed_bytes_ = number == first_ ? bytes_before_first_ : pulses_[number - 1 - first_].end;
}

void RomStreamFiles::HeldPulses::drop_before(std::uint64_t number)
{
    const std::uint64_t dropped = number - first_;
    if (dropped < least_dropped_pulses || 2 * dropped < pulses_.size()) return;
    bytes_before_first_ = pulses_[dropped - 1].end;
    pulses_.erase(pulses_.begin(), pulses_.begin() + static_cast<std::ptrdiff_t>(dropped));
    first_ = number;
}

std::optional<RomBlock> RomStreamFiles::HeldBlocks::next_block()
{
    if (taken < blocks_.size()) {
        at_ = blocks_[taken].second;
        return blocks_[taken++].first;
    }
    if (ended_) at_ = end_at_;
    else ran_out = true;
    return std::nullopt;
}

RomStreamFiles::RomStreamFiles(std::uint8_t version) : pulse_bytes_(version)
{
    copy_.emplace(pulses_, never_stopped_);
}

void RomStreamFiles::add(std::span<const std::uint8_t> pulse_data)
{
    if (finished_) return;
    const std::size_t held_before = pulses_.held();
    for (const std::uint8_t b : pulse_data) {
        ++bytes_;
        if (std::uint32_t cycles; pulse_bytes_.take(b, cycles)) pulse(cycles);
    }
    if (pulses_.held() != held_before) read_blocks();
}

void RomStreamFiles::pulse(std::uint32_t cycles) { pulses_.append({cycles, bytes_}); }

void RomStreamFiles::finish()
{
    if (finished_) return;
    finished_ = true;
    // A long pulse whose length was cut off is no pulse: the pulses end before it.
    pulses_.ended = true;
    read_blocks();
}

void RomStreamFiles::read_blocks()
{
    if (blocks_ended_) return;
    reader_.emplace(*copy_);
    pulses_.rewind(copy_at_);
    pulses_.ran_out = false;
    for (;;) {
        std::optional<RomBlock> block = reader_->next_block();
        if (pulses_.ran_out) break;
        if (!block) {
            blocks_ended_ = true;
            break;
        }
        blocks_.emplace_back(std::move(*block), pulses_.consumed_bytes());
        copy_.emplace(*reader_);
        copy_at_ = pulses_.next_number();
        read_files();
    }
    reader_.reset();
    pulses_.drop_before(copy_at_);
    read_files();
}

void RomStreamFiles::read_files()
{
    while (!files_ended_) {
        HeldBlocks source(blocks_, blocks_ended_, last_at_, bytes_);
        RomTapeDecoder decoder(source, lookahead_);
        std::optional<RomFile> file = decoder.next_file();
        if (source.ran_out) return;
        if (!file) {
            files_ended_ = true;
            return;
        }
        lookahead_ = decoder.lookahead();
        blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(source.taken));
        last_at_ = source.at();
        if (file->header.type != format::rom_tape::type_end_of_tape) settled_.push_back({std::move(*file), last_at_});
    }
}

}  // namespace turbotape::decode
