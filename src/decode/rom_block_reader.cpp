#include "rom_block_reader.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/rom_tape.hpp"

namespace turbotape::decode {

namespace {

namespace rom = format::rom_tape;

// Short pulses in a row that can only be a leader: bytes hold at most two.
constexpr int leader_shorts_in_a_row = 4;

// Bytes a break in the signal may swallow before the block counts as broken off there: the bytes
// after a longer break could not be placed reliably by their time alone.
constexpr double most_lost_bytes = 16;

}  // namespace

RomBlockReader::RomBlockReader(RomPulseSource& pulses, const volatile std::sig_atomic_t& stop_flag)
    : pulses_(pulses), stop_flag_(stop_flag)
{
}

std::optional<std::uint32_t> RomBlockReader::take_cycles()
{
    if (ended_) return std::nullopt;
    const std::optional<std::uint32_t> cycles = stop_flag_ != 0 ? std::nullopt : pulses_.next_pulse();
    if (!cycles) {
        ended_ = true;
        return std::nullopt;
    }
    elapsed_ += *cycles;
    return cycles;
}

std::optional<RomBlockReader::Pulse> RomBlockReader::take()
{
    if (put_back_) {
        const Pulse pulse = *put_back_;
        put_back_.reset();
        return pulse;
    }
    const std::optional<std::uint32_t> cycles = take_cycles();
    if (!cycles) return std::nullopt;
    return Pulse{classifier_.classify(*cycles), *cycles};
}

bool RomBlockReader::find_leader()
{
    for (;;) {
        bool leader = false;
        while (!leader) {
            pulses_.restart_point();
            const std::optional<Pulse> pulse = take();
            if (!pulse) return false;
            leader = classifier_.hunt_leader(pulse->cycles);
        }
        classifier_.learn_leader();
        for (;;) {
            const std::optional<Pulse> pulse = take();
            if (!pulse) return false;
            if (classifier_.continues_leader(pulse->cycles)) continue;
            if (classifier_.classify(pulse->cycles) == RomPulseKind::long_pulse) {
                classifier_.follow(RomPulseKind::long_pulse, pulse->cycles);
                return true;
            }
            classifier_.hunt_leader(pulse->cycles);  // it may open the next run
            break;
        }
    }
}

RomBlockReader::ByteRead RomBlockReader::read_byte(std::uint8_t& value, bool& parity_ok)
{
    unsigned bits = 0, ones = 0;
    for (int bit = 0; bit < rom::bits_per_byte; ++bit) {
        const std::optional<Pulse> first = take();
        if (!first) return ByteRead::recording_end;
        const std::optional<Pulse> second = take();
        if (!second) return ByteRead::recording_end;
        bool one;
        if (first->kind == RomPulseKind::short_pulse && second->kind == RomPulseKind::medium_pulse) {
            one = false;
        } else if (first->kind == RomPulseKind::medium_pulse && second->kind == RomPulseKind::short_pulse) {
            one = true;
        } else if (bit == 0 && first->kind == RomPulseKind::short_pulse && second->kind == RomPulseKind::short_pulse) {
            return ByteRead::leader;  // a new-data marker that the next leader follows
        } else {
            put_back(*second);  // it may be the marker the byte ran into early
            return ByteRead::broken;
        }
        classifier_.follow(first->kind, first->cycles);
        classifier_.follow(second->kind, second->cycles);
        if (one) {
            ++ones;
            bits |= 1u << bit;
        }
    }
    value = static_cast<std::uint8_t>(bits & 0xFF);
    parity_ok = ones % 2 == 1;
    return ByteRead::whole;
}

double RomBlockReader::marker_cycles() const
{
    return classifier_.length(RomPulseKind::long_pulse) + classifier_.length(RomPulseKind::medium_pulse);
}

double RomBlockReader::byte_cycles() const
{
    const double bit = classifier_.length(RomPulseKind::short_pulse) + classifier_.length(RomPulseKind::medium_pulse);
    return marker_cycles() + rom::bits_per_byte * bit;
}

std::uint64_t RomBlockReader::byte_places(double elapsed_cycles) const
{
    return static_cast<std::uint64_t>(std::max(1.0, std::round(elapsed_cycles / byte_cycles())));
}

std::optional<RomBlockReader::BlockEnd> RomBlockReader::resynchronise(std::uint64_t byte_start)
{
    auto lose = [&](std::uint64_t places) {
        values_.insert(values_.end(), places, 0);
        parity_.insert(parity_.end(), places, false);
    };
    auto since_start = [&](std::uint64_t at) { return std::max(0.0, double(at) - double(byte_start)); };
    int shorts = 0;
    std::uint64_t run_start = 0;
    for (;;) {
        const std::optional<Pulse> pulse = take();
        if (!pulse) return BlockEnd::recording_end;
        const std::uint64_t pulse_start = elapsed_ - pulse->cycles;
        if (since_start(pulse_start) > most_lost_bytes * byte_cycles()) return BlockEnd::broken_off;
        if (pulse->kind == RomPulseKind::short_pulse) {
            if (shorts++ == 0) run_start = pulse_start;
            if (shorts >= leader_shorts_in_a_row) {
                // The lost bytes up to the leader, each with the marker behind it.
                lose(byte_places(since_start(run_start)));
                return BlockEnd::leader;
            }
            continue;
        }
        shorts = 0;
        if (pulse->kind != RomPulseKind::long_pulse) continue;
        const std::optional<Pulse> next = take();
        if (!next) return BlockEnd::recording_end;
        if (next->kind == RomPulseKind::medium_pulse || next->kind == RomPulseKind::short_pulse) {
            // The lost bytes and the markers between them, up to this marker.
            lose(byte_places(since_start(pulse_start) + marker_cycles()));
            if (next->kind == RomPulseKind::short_pulse) return BlockEnd::end_marker;
            put_back(*next);  // the byte loop goes on with the marker's medium pulse
            return std::nullopt;
        }
        put_back(*next);  // a long pulse after a long one: the second may open the marker
    }
}

RomBlockReader::BlockEnd RomBlockReader::read_bytes()
{
    // At the top of the loop the long pulse of a marker has been taken.
    for (;;) {
        pulses_.restart_point();
        const std::optional<Pulse> second = take();
        if (!second) return BlockEnd::recording_end;
        if (second->kind == RomPulseKind::short_pulse) {
            classifier_.follow(RomPulseKind::short_pulse, second->cycles);
            return BlockEnd::end_marker;
        }
        if (second->kind != RomPulseKind::medium_pulse) {
            put_back(*second);
            const std::uint64_t byte_start =
                elapsed_ - second->cycles + std::uint64_t(classifier_.length(RomPulseKind::medium_pulse));
            if (const std::optional<BlockEnd> end = resynchronise(byte_start)) return *end;
            continue;
        }
        classifier_.follow(RomPulseKind::medium_pulse, second->cycles);
        const std::uint64_t byte_start = elapsed_;
        std::uint8_t value = 0;
        bool parity_ok = false;
        switch (read_byte(value, parity_ok)) {
        case ByteRead::whole: break;
        case ByteRead::leader: return BlockEnd::leader;
        case ByteRead::broken:
            if (const std::optional<BlockEnd> end = resynchronise(byte_start)) return *end;
            continue;
        case ByteRead::recording_end: return BlockEnd::recording_end;
        }
        values_.push_back(value);
        parity_.push_back(parity_ok);
        const std::optional<Pulse> next = take();
        if (!next) return BlockEnd::recording_end;
        if (next->kind != RomPulseKind::long_pulse) {
            // The marker is missing: what follows is taken from where the next byte would begin.
            put_back(*next);
            const std::uint64_t next_byte_start = elapsed_ - next->cycles + std::uint64_t(marker_cycles());
            if (const std::optional<BlockEnd> end = resynchronise(next_byte_start)) return *end;
            continue;
        }
        classifier_.follow(RomPulseKind::long_pulse, next->cycles);
    }
}

std::optional<RomBlock> RomBlockReader::next_block()
{
    for (;;) {
        // A copy made between the bytes of a block goes on with them.
        if (!in_bytes_) {
            if (!find_leader()) return std::nullopt;
            values_.clear();
            parity_.clear();
        }
        in_bytes_ = true;
        const BlockEnd end = read_bytes();
        in_bytes_ = false;
        const std::size_t n = values_.size();
        // The countdown tells the copy; a byte or two of it may be damaged.
        const std::size_t counted = std::min(n, rom::countdown_length);
        std::size_t first_matches = 0, repeat_matches = 0;
        for (std::size_t i = 0; i < counted; ++i) {
            first_matches += values_[i] == rom::first_copy_countdown[i];
            repeat_matches += values_[i] == rom::repeat_countdown[i];
        }
        const std::size_t matches = std::max(first_matches, repeat_matches);
        if (counted == 0 || 2 * matches < counted + 1) {
            if (ended_) return std::nullopt;
            continue;  // not a block: hunt on
        }
        RomBlock block;
        block.end_position = pulses_.position();
        block.copy = first_matches >= repeat_matches ? RomCopy::first : RomCopy::repeat;
        block.incomplete = end == BlockEnd::broken_off || end == BlockEnd::recording_end || n <= rom::countdown_length;
        const std::size_t data_end = block.incomplete ? std::max(n, rom::countdown_length) : n - 1;
        if (n > rom::countdown_length) {
            block.bytes.assign(values_.begin() + rom::countdown_length, values_.begin() + data_end);
            block.parity_ok.assign(parity_.begin() + rom::countdown_length, parity_.begin() + data_end);
        }
        if (!block.incomplete) {
            block.checkbyte = values_[n - 1];
            block.checkbyte_parity_ok = parity_[n - 1];
        }
        return block;
    }
}

}  // namespace turbotape::decode
