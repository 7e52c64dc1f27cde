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

// After a byte that could not be read, a marker is sought within this share of a byte's length
// of where a byte's place ends.
constexpr double marker_place_tolerance = 0.1;

// A block ends where short pulses follow its end marker: so many of the next pulses, all but so
// many of them short. Bytes never hold more than two short pulses in a row, four where noise made a
// medium one pass for a short one.
constexpr std::size_t confirming_pulses = 8;
constexpr int confirming_misfits = 1;

// Two pulses are taken for the parts of one that noise split where together they come this near
// (as a share) to a medium or a long pulse.
constexpr double split_tolerance = 0.15;

// A pulse shorter than this share of a short one is a sliver of a pulse that noise split.
constexpr double sliver_share = 0.4;

// Pulses of a damaged file may be as long as a pulse can be: sums stop there.
std::uint32_t sum_of(std::uint32_t a, std::uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

}  // namespace

RomBlockReader::RomBlockReader(RomPulseSource& pulses, const volatile std::sig_atomic_t& stop_flag)
    : pulses_(pulses), stop_flag_(stop_flag)
{
}

std::optional<std::uint32_t> RomBlockReader::source_pulse()
{
    if (source_ended_) return std::nullopt;
    const std::optional<std::uint32_t> cycles = stop_flag_ != 0 ? std::nullopt : pulses_.next_pulse();
    if (!cycles) source_ended_ = true;
    return cycles;
}

double RomBlockReader::misfit(double cycles) const
{
    double best = HUGE_VAL;
    for (RomPulseKind kind : {RomPulseKind::short_pulse, RomPulseKind::medium_pulse, RomPulseKind::long_pulse})
        best = std::min(best, std::fabs(cycles - classifier_.length(kind)) / classifier_.length(kind));
    return best;
}

std::optional<std::uint32_t> RomBlockReader::take_cycles()
{
    if (ended_) return std::nullopt;
    std::optional<std::uint32_t> cycles = ahead_ ? ahead_ : source_pulse();
    ahead_.reset();
    if (!cycles) {
        ended_ = true;
        return std::nullopt;
    }
    // Noise at a zero crossing may cross it three times, and a sliver of a pulse comes between
    // two parts that together make the pulse: the sliver goes to the side where the lengths
    // make more sense.
    ahead_ = source_pulse();
    while (ahead_ && double(*ahead_) < sliver_share * classifier_.length(RomPulseKind::short_pulse)) {
        const std::uint32_t sliver = *ahead_;
        const std::optional<std::uint32_t> after = source_pulse();
        if (!after) {
            ahead_.reset();
            *cycles = sum_of(*cycles, sliver);
            break;
        }
        if (misfit(double(*cycles) + sliver) + misfit(*after) <= misfit(*cycles) + misfit(double(sliver) + *after)) {
            *cycles = sum_of(*cycles, sliver);
            ahead_ = after;
        } else {
            ahead_ = sum_of(sliver, *after);
            break;
        }
    }
    return cycles;
}

std::optional<RomBlockReader::Pulse> RomBlockReader::take()
{
    Pulse pulse;
    if (!put_back_.empty()) {
        pulse = put_back_.back();
        put_back_.pop_back();
    } else {
        const std::optional<std::uint32_t> cycles = take_cycles();
        if (!cycles) return std::nullopt;
        pulse = Pulse{classifier_.classify(*cycles), *cycles};
    }
    elapsed_ += pulse.cycles;
    return pulse;
}

bool RomBlockReader::shorts_follow()
{
    std::vector<Pulse> taken;
    int shorts = 0;
    while (taken.size() < confirming_pulses) {
        const std::optional<Pulse> pulse = take();
        if (!pulse) break;
        taken.push_back(*pulse);
        shorts += pulse->kind == RomPulseKind::short_pulse;
    }
    for (auto pulse = taken.rbegin(); pulse != taken.rend(); ++pulse) put_back(*pulse);
    // The recording may end in the trailer.
    return shorts + confirming_misfits >= int(confirming_pulses) || (ended_ && shorts == int(taken.size()));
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
            if (longer_than_short(*pulse)) {
                // The marker opens with two pulses longer than short ones; where the first passes
                // for a medium one (phase distortion shortens it beside the leader), the second
                // tells.
                const std::optional<Pulse> after = take();
                if (!after) return false;
                put_back(*after);
                if (pulse->kind == RomPulseKind::long_pulse) {
                    classifier_.follow(RomPulseKind::long_pulse, pulse->cycles);
                    return true;
                }
                if (longer_than_short(*after)) return true;
            }
            classifier_.hunt_leader(pulse->cycles);  // it may open the next run
            break;
        }
    }
}

bool RomBlockReader::is_bit(const Pulse& first, const Pulse& second)
{
    return (first.kind == RomPulseKind::short_pulse && longer_than_short(second)) ||
           (second.kind == RomPulseKind::short_pulse && longer_than_short(first));
}

double RomBlockReader::longer_misfit(double cycles) const
{
    return std::min(std::fabs(cycles - classifier_.length(RomPulseKind::medium_pulse)) /
                        classifier_.length(RomPulseKind::medium_pulse),
                    std::fabs(cycles - classifier_.length(RomPulseKind::long_pulse)) /
                        classifier_.length(RomPulseKind::long_pulse));
}

RomBlockReader::Pulse RomBlockReader::joined(const Pulse& a, const Pulse& b) const
{
    const std::uint32_t cycles = sum_of(a.cycles, b.cycles);
    return Pulse{classifier_.classify(cycles), cycles};
}

bool RomBlockReader::rejoin(Pulse& first, Pulse& second)
{
    const std::optional<Pulse> third = take();
    if (!third) return false;
    // Either the first two are the parts of the bit's longer pulse and the third is its short one,
    // or the first is the short one and the next two are the parts.
    const double first_two = longer_misfit(double(first.cycles) + second.cycles);
    const double last_two = longer_misfit(double(second.cycles) + third->cycles);
    const bool first_two_fit = third->kind == RomPulseKind::short_pulse && first_two < split_tolerance;
    const bool last_two_fit = first.kind == RomPulseKind::short_pulse && last_two < split_tolerance;
    if (first_two_fit && (!last_two_fit || first_two <= last_two)) {
        first = joined(first, second);
        second = *third;
        return true;
    }
    if (last_two_fit) {
        second = joined(second, *third);
        return true;
    }
    put_back(*third);
    return false;
}

bool RomBlockReader::join_next(Pulse& pulse)
{
    const std::optional<Pulse> next = take();
    if (!next) return false;
    if (longer_misfit(double(pulse.cycles) + next->cycles) < split_tolerance) {
        pulse = joined(pulse, *next);
        return true;
    }
    put_back(*next);
    return false;
}

RomBlockReader::ByteRead RomBlockReader::read_byte(std::uint8_t& value, bool& parity_ok)
{
    unsigned bits = 0, ones = 0;
    for (int bit = 0; bit < rom::bits_per_byte; ++bit) {
        const std::optional<Pulse> first_taken = take();
        if (!first_taken) return ByteRead::recording_end;
        const std::optional<Pulse> second_taken = take();
        if (!second_taken) return ByteRead::recording_end;
        Pulse first = *first_taken, second = *second_taken;
        // A bit pairs a short pulse with a longer one, and the order tells the bit: the shorter
        // first is a 0. Which kind the longer one passes for matters less; a medium pulse that
        // jitter pushed over to the long side still makes its bit.
        if (bit == 0 && first.kind == RomPulseKind::short_pulse && second.kind == RomPulseKind::short_pulse &&
            shorts_follow())
            return ByteRead::leader;  // a new-data marker that the next leader follows
        if (!is_bit(first, second) && !rejoin(first, second)) {
            put_back(second);  // it may be the marker the byte ran into early
            return ByteRead::broken;
        }
        const bool second_short = second.kind == RomPulseKind::short_pulse;
        const bool one = second_short;
        for (const Pulse* pulse : {&first, &second})
            if (pulse->kind != RomPulseKind::long_pulse) classifier_.follow(pulse->kind, pulse->cycles);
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
                if (!shorts_follow()) {
                    shorts = 0;
                    continue;
                }
                // The lost bytes up to the leader, each with the marker behind it.
                lose(byte_places(since_start(run_start)));
                return BlockEnd::leader;
            }
            continue;
        }
        shorts = 0;
        if (pulse->kind != RomPulseKind::long_pulse) continue;
        // A marker lies where a byte's place ends; a medium pulse that jitter took for a long one
        // lies within a byte.
        const double places = (since_start(pulse_start) + marker_cycles()) / byte_cycles();
        if (std::fabs(places - std::round(places)) > marker_place_tolerance) continue;
        const std::optional<Pulse> next = take();
        if (!next) return BlockEnd::recording_end;
        if (next->kind == RomPulseKind::short_pulse && !shorts_follow()) {
            put_back(*next);  // no end marker: the short pulse may begin a bit
            continue;
        }
        if (longer_than_short(*next) || next->kind == RomPulseKind::short_pulse) {
            // The lost bytes and the markers between them, up to this marker.
            lose(byte_places(since_start(pulse_start) + marker_cycles()));
            if (next->kind == RomPulseKind::short_pulse) return BlockEnd::end_marker;
            put_back(*next);  // the byte loop goes on with the marker's medium pulse
            return std::nullopt;
        }
        put_back(*next);  // no marker: the next pulse may open one
    }
}

RomBlockReader::BlockEnd RomBlockReader::read_bytes()
{
    // At the top of the loop the first pulse of a marker has been taken.
    for (;;) {
        pulses_.restart_point();
        std::optional<Pulse> second = take();
        if (!second) return BlockEnd::recording_end;
        if (second->kind == RomPulseKind::short_pulse && !shorts_follow() && join_next(*second)) {
            // The marker's second pulse, split in two by noise.
        } else if (second->kind == RomPulseKind::short_pulse) {
            if (shorts_follow()) {
                classifier_.follow(RomPulseKind::short_pulse, second->cycles);
                return BlockEnd::end_marker;
            }
            // No trailer follows: the marker was misread, and the byte after it is sought.
            put_back(*second);
            const std::uint64_t byte_start = elapsed_ + std::uint64_t(classifier_.length(RomPulseKind::medium_pulse));
            if (const std::optional<BlockEnd> end = resynchronise(byte_start)) return *end;
            continue;
        }
        // A marker pairs two pulses longer than short ones. Which kinds they pass for matters
        // less: phase distortion can bring the marker's two close together.
        if (!longer_than_short(*second)) {
            put_back(*second);
            const std::uint64_t byte_start = elapsed_ + std::uint64_t(classifier_.length(RomPulseKind::medium_pulse));
            if (const std::optional<BlockEnd> end = resynchronise(byte_start)) return *end;
            continue;
        }
        if (second->kind == RomPulseKind::medium_pulse) classifier_.follow(RomPulseKind::medium_pulse, second->cycles);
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
        std::optional<Pulse> next = take();
        if (!next) return BlockEnd::recording_end;
        if (!longer_than_short(*next)) join_next(*next);  // the marker's long pulse split in two
        if (!longer_than_short(*next)) {
            // The marker is missing: what follows is taken from where the next byte would begin.
            put_back(*next);
            const std::uint64_t next_byte_start = elapsed_ + std::uint64_t(marker_cycles());
            if (const std::optional<BlockEnd> end = resynchronise(next_byte_start)) return *end;
            continue;
        }
        if (next->kind == RomPulseKind::long_pulse) classifier_.follow(RomPulseKind::long_pulse, next->cycles);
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
