// Measuring the pulses of an 8-bit WAV signal: a pulse runs from one maximum of the waveform to the
// next, and its length in samples decides its bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decode/pulse_source.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::decode {

// Pulses of 9 samples stand for a 0 and of 15 for a 1; anything longer than 12 is a 1.
constexpr int wav_long_pulse_above = 12;

// Lengths outside 9..11 and 13..16 samples are reported while measuring.
constexpr bool is_unexpected_wav_length(int length) { return length <= 8 || length == 12 || length > 16; }

// The pulse rule, sample by sample: the waveform's direction is followed from step to step (along
// a flat stretch it flips with every sample, so silence reads as turns, and the step before a
// pulse's first sample counts as falling). A minimum found after the pulse's second sample, with
// the waveform not falling right behind it, arms the pulse; the first maximum more than three
// samples after that, with the waveform not rising right behind it, closes it. Samples are looked
// at in blocks: one pass over a block marks the samples where the direction can turn, and the rule
// runs on those only. Most pulses need not even that: one with no flat sample, whose first
// minimum lies two or more samples after its start and whose next maximum four or more after
// that, is told from the marks alone.
class WavPulseClassifier final : public PulseSource {
public:
    // samples must be positioned at the first sample; inverted turns the waveform upside down.
    // The observer (may be null) hears about unexpected lengths.
    WavPulseClassifier(io::ByteSource& samples, bool inverted, PulseObserver* observer = nullptr);

    int next_bit() override { return pulse(); }
    std::uint8_t next_byte() override;
    std::size_t next_bytes(std::span<std::uint8_t> out) override;

    // Measures one pulse; 1 for every call once the samples have ended.
    int pulse();

private:
    static constexpr std::size_t block_size = 4096;  // samples marked in one pass
    static constexpr std::size_t block_words = block_size / 64;

    struct Measured {
        unsigned value;     // the bits of the pulses not put in bytes, the first one highest
        std::size_t count;  // pulses measured before the samples ended
    };
    // Measures count pulses. With bytes, every eight of them go to the next byte there, the first
    // one as bit 7; without, count is at most 8 and the bits come back in value. Once the samples
    // have ended every pulse is a 1, up to the end of the byte (or of count without bytes).
    template <bool measuring>
    Measured measure_pulses(std::size_t count, std::uint8_t* bytes);
    // Counts and summed lengths of pulses not yet added to the statistics.
    struct Tally {
        std::uint64_t count = 0, ones = 0, samples = 0, long_samples = 0;
    };
    // Where measure_pulses stands: the next pulse's start, its bits, pulses measured, their tally.
    struct Run {
        std::ptrdiff_t start;
        unsigned value;
        std::size_t measured;
        Tally tally;
    };
    // Measures, as measure_pulses does, the pulses from run.start on that the marks tell alone,
    // up to count, the end of the block or the first other one (start inside the block).
    template <bool measuring>
    Run clean_pulses(Run run, std::size_t count, std::uint8_t* bytes) const;
    // Marks the samples at hand from the source's position on; false once they have ended.
    bool next_block();
    // Bit i of falls (rises) is set where the step into sample 64 * word + i of the block falls
    // (rises); none for sample 0, whose step comes from the block before.
    void word_steps(std::size_t word, std::uint64_t& falls, std::uint64_t& rises) const;
    // True for a word's bit sets when it holds no flat sample and each of its maxima is followed
    // by a minimum three samples or more after it, and each maximum but the first comes four or
    // more after every minimum before it: then each maximum after the first closes a pulse that
    // began right after the maximum before it.
    static bool is_regular(std::uint64_t flat, std::uint64_t arming, std::uint64_t closing);
    // The 64 bits of set from the block index from on, the first one lowest.
    static std::uint64_t bits_from(const std::array<std::uint64_t, block_words + 1>& set, std::ptrdiff_t from);
    // Moves on to the next block, the positions given (block indices) following it; false once
    // the samples have ended.
    bool enter_next_block(std::ptrdiff_t& start, std::ptrdiff_t& last_ruled);
    // The level of the block's sample at index, or of one of the three in front of it.
    int level(std::ptrdiff_t index) const;
    // Tells the observer about the pulse of length samples that ends at the block's sample end.
    void report(std::ptrdiff_t end, std::int64_t length);

    io::ByteSource& samples_;
    PulseObserver* observer_;
    int flip_;  // the samples' levels are sample ^ flip_: 0, or -1 for an inverted signal
    bool inverted_;

    // The block: its samples (the source's own bytes) and three bit sets over them. A sample is
    // flat where one of the two steps in front of it is; arming where a fall and then a rise lead
    // to it and the step to it does not fall (a minimum); closing where a rise, a fall and no rise
    // lead to it (a maximum). Anywhere else the direction goes on and nothing can happen.
    const std::uint8_t* block_ = nullptr;
    std::ptrdiff_t block_length_ = 0;
    std::uint64_t block_position_ = 0;  // of the block's first sample
    std::size_t block_words_used_ = 0;
    // One word more than the block takes, always 0, so that 64 bits can be read from any index.
    using BitSet = std::array<std::uint64_t, block_words + 1>;
    BitSet flat_{}, arming_{}, closing_{};
    // Words where, after the first maximum, every maximum closes a pulse that began right after
    // the maximum before it (see is_regular).
    std::array<bool, block_words> regular_{};
    // The levels of the three samples in front of the block; at the start of the samples the
    // last two are 255, as if a flat step led into the first pulse.
    std::array<int, 3> before_ = {255, 255, 255};
    std::ptrdiff_t next_ = 0;    // the block index where the next pulse begins
    std::ptrdiff_t synced_ = 0;  // the block index of the source's position, which follows next_ at every return
};

}  // namespace turbotape::decode
