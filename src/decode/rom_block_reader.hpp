// Reading the blocks of a ROM-format recording: a leader, the countdown that tells the first copy
// from the repeat, the bytes with their check bits, the checkbyte.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <vector>

#include "rom_block.hpp"
#include "rom_pulse_classifier.hpp"
#include "rom_pulse_source.hpp"

namespace turbotape::decode {

class RomBlockReader {
public:
    // stop_flag is polled at every pulse: once non-zero, the reader behaves as if the recording
    // had ended there (a signal handler may set it).
    RomBlockReader(RomPulseSource& pulses, const volatile std::sig_atomic_t& stop_flag);

    // The next block, the first copy or the repeat; nothing once the recording has ended. A block
    // the recording ends in is given as incomplete, with the bytes read up to there.
    std::optional<RomBlock> next_block();

    // True once the recording has ended (or the stop flag was seen).
    bool ended() const { return ended_; }

private:
    struct Pulse {
        RomPulseKind kind;
        std::uint32_t cycles;
    };
    // How the bytes of a block came to an end.
    enum class BlockEnd { end_marker, leader, broken_off, recording_end };
    // A byte's ten pulse pairs read, or why not.
    enum class ByteRead { whole, leader, broken, recording_end };

    // A medium or long pulse: where a pulse stands in a byte, whether it is short tells more
    // than which of the two longer kinds it passes for.
    static bool longer_than_short(const Pulse& pulse)
    {
        return pulse.kind == RomPulseKind::medium_pulse || pulse.kind == RomPulseKind::long_pulse;
    }
    // The source's next pulse, nothing once it has ended or the stop flag is seen.
    std::optional<std::uint32_t> source_pulse();
    // How far cycles lie from the nearest of the current lengths, as a share of it.
    double misfit(double cycles) const;
    // The next pulse, slivers joined to a neighbour.
    std::optional<std::uint32_t> take_cycles();
    std::optional<Pulse> take();
    // Pulses put back are taken again last first.
    void put_back(const Pulse& pulse)
    {
        put_back_.push_back(pulse);
        elapsed_ -= pulse.cycles;
    }
    // True when the pulses after the one taken last are short ones, a leader or a trailer, and no
    // more bytes; they stay to be taken.
    bool shorts_follow();

    // Hunts for a leader and reads to its end; true when the pulses after it open the new-data
    // marker in front of the countdown (its first pulse taken).
    bool find_leader();
    // Reads bytes after the marker's first pulse up to the block's end.
    BlockEnd read_bytes();
    ByteRead read_byte(std::uint8_t& value, bool& parity_ok);
    // A short pulse paired with a medium or long one.
    static bool is_bit(const Pulse& first, const Pulse& second);
    // How far cycles lie from the medium or the long length, whichever is nearer, as a share of it.
    double longer_misfit(double cycles) const;
    Pulse joined(const Pulse& a, const Pulse& b) const;
    // Makes a bit of first, second and the pulse after them where two of them are the parts of
    // one pulse that noise split; false (the third put back) when none fits.
    bool rejoin(Pulse& first, Pulse& second);
    // Joins the next pulse to pulse where together they make a medium or long one.
    bool join_next(Pulse& pulse);
    // After a byte whose pulses made no sense: finds the next marker or leader, and adds the byte
    // places lost on the way (each a byte that could not be read); a marker counts only where a
    // byte's place ends. Nothing when a new-data marker was found (its first pulse taken, the
    // second put back): the bytes go on.
    std::optional<BlockEnd> resynchronise(std::uint64_t byte_start);
    // The cycles of a marker, and of a whole byte with its marker, at the current lengths.
    double marker_cycles() const;
    double byte_cycles() const;
    // Byte places, each with its marker, that fit into elapsed cycles; at least one.
    std::uint64_t byte_places(double elapsed_cycles) const;

    RomPulseSource& pulses_;
    const volatile std::sig_atomic_t& stop_flag_;
    RomPulseClassifier classifier_;
    std::vector<Pulse> put_back_;
    std::uint64_t elapsed_ = 0;  // cycles of the pulses taken so far, less those put back
    bool ended_ = false;
    bool source_ended_ = false;
    std::optional<std::uint32_t> ahead_;  // the pulse after the one taken last
    // The bytes of the block being read, countdown included.
    std::vector<std::uint8_t> values_;
    std::vector<bool> parity_;
    bool in_bytes_ = false;  // inside read_bytes(), for a copy made there
};

}  // namespace turbotape::decode
