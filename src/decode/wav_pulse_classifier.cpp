#include "decode/wav_pulse_classifier.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace turbotape::decode {

namespace {

#if !defined(__SSE2__)
// Bit k of the result is bit `plane` of bytes[k], for eight bytes.
std::uint64_t bits_of_eight(const std::uint8_t* bytes, unsigned plane)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        // Each byte's bit lands on its own bit of the top byte, without carries.
        return (((word >> plane) & 0x0101010101010101u) * 0x0102040810204080u) >> 56;
    } else {
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= std::uint64_t((bytes[k] >> plane) & 1) << k;
        return bits;
    }
}

#endif

// is_unexpected_wav_length for the lengths of up to 64 samples the marks alone give, as one
// look into a word of the expected ones.
constexpr std::uint64_t expected_lengths = [] {
    std::uint64_t bits = 0;
    for (int length = 0; length < 64; ++length)
        if (!is_unexpected_wav_length(length)) bits |= std::uint64_t{1} << length;
    return bits;
}();
constexpr bool unexpected_length(std::int64_t length) { return length >= 64 || !((expected_lengths >> length) & 1); }

}  // namespace

WavPulseClassifier::WavPulseClassifier(io::ByteSource& samples, bool inverted, PulseObserver* observer)
    : samples_(samples), observer_(observer), flip_(inverted ? -1 : 0), inverted_(inverted)
{
}

int WavPulseClassifier::level(std::ptrdiff_t index) const
{
    return index >= 0 ? block_[index] ^ flip_ : before_[std::size_t(3 + index)];
}

inline void WavPulseClassifier::word_steps(std::size_t word, std::uint64_t& falls, std::uint64_t& rises) const
{
    const std::uint8_t* s = block_;
    const std::size_t first = 64 * word, length = std::size_t(block_length_);
    falls = rises = 0;
#if defined(__SSE2__)
    if (first + 64 <= length) {
        // Sixteen steps at a time, compared as signed bytes once the top bit is flipped. The step
        // into sample 0 compares with nothing in particular: only samples the rule looks at in
        // full depend on it.
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
        for (std::size_t k = 0; k < 64; k += 16) {
            const __m128i here = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + first + k)), bias);
            const __m128i before =
                first + k > 0 ? _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + first + k - 1)), bias)
                              : _mm_slli_si128(here, 1);
            falls |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(_mm_cmpgt_epi8(before, here)))) << k;
            rises |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(_mm_cmpgt_epi8(here, before)))) << k;
        }
        return;
    }
    // The step into sample 0 comes from the block before; the rule looks at the samples there itself.
    for (std::size_t i = std::max<std::size_t>(first, 1); i < std::min(first + 64, length); ++i) {
        falls |= std::uint64_t(s[i - 1] > s[i]) << (i - first);
        rises |= std::uint64_t(s[i - 1] < s[i]) << (i - first);
    }
#else
    // A pass the compiler can vectorise, then eight bytes at a time into bits.
    std::array<std::uint8_t, 64> steps{};
    for (std::size_t i = std::max<std::size_t>(first, 1); i < std::min(first + 64, length); ++i)
        steps[i - first] = static_cast<std::uint8_t>((s[i - 1] > s[i]) | (s[i - 1] < s[i]) << 1);
    for (std::size_t k = 0; k < 8; ++k) {
        falls |= bits_of_eight(&steps[8 * k], 0) << (8 * k);
        rises |= bits_of_eight(&steps[8 * k], 1) << (8 * k);
    }
#endif
}

inline bool WavPulseClassifier::is_regular(std::uint64_t flat, std::uint64_t arming, std::uint64_t closing)
{
    if (flat != 0 || closing == 0) return false;
    // The sample each maximum is followed by among minima and maxima: adding a 1 just above the
    // maximum to the samples that are neither carries it up to the first one that is.
    const std::uint64_t turns = arming | closing;
    const std::uint64_t after_maxima = (~turns + (closing << 1)) & turns;
    const std::uint64_t later_maxima = closing & (closing - 1);
    return (after_maxima & closing) == 0 &&                                 // a minimum behind each maximum,
           ((closing << 1 | closing << 2) & arming) == 0 &&                  // three samples or more behind it,
           ((arming << 1 | arming << 2 | arming << 3) & later_maxima) == 0;  // the next maximum four or more after
}

bool WavPulseClassifier::next_block()
{
    const std::span<const std::uint8_t> at_hand = samples_.available();
    if (at_hand.empty()) return false;
    block_ = at_hand.data();
    block_length_ = static_cast<std::ptrdiff_t>(std::min(at_hand.size(), block_size));
    block_position_ = samples_.position();

    // Sample i looks at the steps into i - 2, i - 1 and i. Its first three look back into the
    // block before and always count as flat, so that the full rule runs on them.
    block_words_used_ = (std::size_t(block_length_) + 63) / 64;
    std::uint64_t falls_before = 0, rises_before = 0;
    for (std::size_t w = 0; w < block_words_used_; ++w) {
        std::uint64_t fall, rise;
        word_steps(w, fall, rise);
        const std::uint64_t fall1 = fall << 1 | falls_before >> 63, fall2 = fall << 2 | falls_before >> 62;
        const std::uint64_t rise1 = rise << 1 | rises_before >> 63, rise2 = rise << 2 | rises_before >> 62;
        falls_before = fall;
        rises_before = rise;
        std::uint64_t flat = ~(fall1 | rise1) | ~(fall2 | rise2);
        std::uint64_t fall_rise = fall2 & rise1 & ~fall;  // a fall, a rise, then no fall
        std::uint64_t rise_fall = rise2 & fall1 & ~rise;  // a rise, a fall, then no rise
        if (w == 0) {
            flat |= 7;
            fall_rise &= ~std::uint64_t{7};
            rise_fall &= ~std::uint64_t{7};
        }
        const std::size_t valid = std::size_t(block_length_) - 64 * w;
        const std::uint64_t in_block = valid >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
        // A minimum of an inverted signal is a maximum of its samples.
        const std::uint64_t arming = inverted_ ? rise_fall : fall_rise;
        const std::uint64_t closing = inverted_ ? fall_rise : rise_fall;
        flat_[w] = flat & in_block;
        arming_[w] = arming & in_block & ~flat;
        closing_[w] = closing & in_block & ~flat;
        regular_[w] = is_regular(flat_[w], arming_[w], closing_[w]);
    }
    for (BitSet* set : {&flat_, &arming_, &closing_}) (*set)[block_words_used_] = 0;
    return true;
}

std::uint64_t WavPulseClassifier::bits_from(const BitSet& set, std::ptrdiff_t from)
{
    const std::size_t word = std::size_t(from) / 64, shift = std::size_t(from) % 64;
    // The second shift in two steps, so that a shift of 0 takes nothing from the next word.
    return set[word] >> shift | (set[word + 1] << 1) << (63 - shift);
}

bool WavPulseClassifier::enter_next_block(std::ptrdiff_t& start, std::ptrdiff_t& last_ruled)
{
    // The last three levels go along.
    std::array<int, 3> carried;
    for (std::ptrdiff_t k = 0; k < 3; ++k) carried[std::size_t(k)] = level(block_length_ - 3 + k);
    samples_.skip(std::size_t(block_length_ - synced_));
    const std::ptrdiff_t passed = block_length_;
    synced_ = 0;
    if (!next_block()) {
        block_length_ = 0;
        ended_ = true;
        return false;
    }
    before_ = carried;
    start -= passed;
    last_ruled -= passed;
    return true;
}

void WavPulseClassifier::report(std::ptrdiff_t end, std::int64_t length)
{
    observer_->unexpected_pulse_length(
        {block_position_ + std::uint64_t(end) + 1, statistics_.count[0] + statistics_.count[1], int(length)});
}

// Kept out of line, so that the loop has the registers to itself.
template <bool measuring>
[[gnu::noinline]] WavPulseClassifier::Run WavPulseClassifier::clean_pulses(Run run, std::size_t count, std::uint8_t* bytes) const
{
    // Everything in scalar locals, so that the loop keeps it in registers.
    std::ptrdiff_t start = run.start;
    unsigned value = run.value;
    std::size_t measured = run.measured;
    // The pulses follow one another, so their count and summed lengths come from where measuring
    // began and ended; only the long ones need sums of their own.
    std::uint64_t ones = run.tally.ones, long_samples = run.tally.long_samples;
    const bool reporting = measuring && observer_;
    std::size_t word = std::size_t(start) / 64;
    std::uint64_t closing = closing_[word] & (~std::uint64_t{0} << (std::size_t(start) % 64));
    // Ends the pulse at the lowest closing sample left, length samples long.
    auto take = [&](std::ptrdiff_t end, std::int64_t length) {
        closing &= closing - 1;
        const unsigned bit = length > wav_long_pulse_above ? 1 : 0;
        value = (value << 1) | bit;
        if (++measured % 8 == 0 && bytes) {
            bytes[measured / 8 - 1] = static_cast<std::uint8_t>(value);
            value = 0;
        }
        start = end + 1;
        if constexpr (measuring) {
            ones += bit;
            long_samples += std::uint64_t(length) & (0 - std::uint64_t(bit));
        }
    };
    while (measured < count) {
        while (closing == 0) {
            if (++word >= block_words_used_) goto done;
            closing = closing_[word];
        }
        {
            // The next maximum closes the pulse when no flat sample lies up to it and a minimum
            // lies between start + 2 and four samples before it. Pulses of unexpected length are
            // left to the rule, which reports them.
            const std::ptrdiff_t end = std::ptrdiff_t(word * 64 + std::size_t(std::countr_zero(closing)));
            const std::int64_t length = end - start + 1;
            if (length < 7 || length > 64) break;
            // Most words hold no flat sample at all; only where one does is the pulse's own span looked at.
            if ((flat_[std::size_t(start) / 64] | flat_[word]) != 0 &&
                (bits_from(flat_, start) & (~std::uint64_t{0} >> (64 - length))) != 0)
                break;
            if ((bits_from(arming_, start + 2) & (~std::uint64_t{0} >> (64 - (length - 6)))) == 0) break;
            if (reporting && unexpected_length(length)) break;
            take(end, length);
            // In a regular word every later maximum closes a pulse that began right after the one before.
            if (regular_[word]) {
                while (closing != 0 && measured < count) {
                    const std::ptrdiff_t next_end = std::ptrdiff_t(word * 64 + std::size_t(std::countr_zero(closing)));
                    const std::int64_t next_length = next_end - start + 1;
                    if (reporting && unexpected_length(next_length)) break;
                    take(next_end, next_length);
                }
            }
        }
    }
done:
    if constexpr (!measuring) return {start, value, measured, run.tally};
    return {start, value, measured,
            {run.tally.count + (measured - run.measured), ones,
             run.tally.samples + std::uint64_t(start - run.start), long_samples}};
}

template <bool measuring>
inline WavPulseClassifier::Measured WavPulseClassifier::measure_pulses(std::size_t count, std::uint8_t* bytes)
{
    unsigned value = 0;
    std::size_t measured = 0;
    std::ptrdiff_t start = next_;  // the first sample of the pulse being measured

    // The words of the bit sets around the sample looked at, kept at hand so that finding the next
    // marked sample waits for no load.
    std::size_t word = ~std::size_t{0};
    std::uint64_t flat_word = 0, arming_word = 0, closing_word = 0;
    // The first sample from p on (p up to the block's length) in the flat-or-arming or the
    // flat-or-closing set, or the block's length; flat tells whether it is a flat one.
    auto next_marked = [&](std::ptrdiff_t p, bool closing, bool& flat) {
        for (;;) {
            if (p == block_length_) return p;
            const std::size_t w = std::size_t(p) / 64;
            if (w != word) {
                word = w;
                flat_word = flat_[w];
                arming_word = flat_word | arming_[w];
                closing_word = flat_word | closing_[w];
            }
            const std::uint64_t bits = (closing ? closing_word : arming_word) & (~std::uint64_t{0} << (std::size_t(p) % 64));
            if (bits != 0) {
                const int bit = std::countr_zero(bits);
                flat = (flat_word >> bit) & 1;
                return std::ptrdiff_t(w * 64 + std::size_t(bit));
            }
            p = std::min(std::ptrdiff_t(w * 64 + 64), block_length_);
        }
    };

    // The statistics of these pulses gather here and reach the members at the end (or before a
    // report): updating them pulse by pulse would chain every pulse on the one before through memory.
    Tally tally;
    auto add_statistics = [&] {
        statistics_.count[0] += tally.count - tally.ones;
        statistics_.count[1] += tally.ones;
        statistics_.samples[0] += tally.samples - tally.long_samples;
        statistics_.samples[1] += tally.long_samples;
        tally = {};
    };

    auto emit = [&](std::ptrdiff_t end, std::int64_t length) {
        const unsigned bit = length > wav_long_pulse_above ? 1 : 0;
        value = (value << 1) | bit;
        if (++measured % 8 == 0 && bytes) {
            bytes[measured / 8 - 1] = static_cast<std::uint8_t>(value);
            value = 0;
        }
        start = end + 1;
        if constexpr (measuring) {
            ++tally.count;
            tally.ones += bit;
            tally.samples += std::uint64_t(length);
            tally.long_samples += std::uint64_t(length) & (0 - std::uint64_t(bit));
            if (observer_ && is_unexpected_wav_length(int(length))) [[unlikely]] {
                add_statistics();
                report(end, length);
            }
        }
    };

    while (measured < count && !ended_) {
        if (start < block_length_) {
            const Run run = clean_pulses<measuring>({start, value, measured, tally}, count, bytes);
            start = run.start;
            value = run.value;
            measured = run.measured;
            tally = run.tally;
            if (measured == count) break;
        }
        // Inside a level stretch (silence) the direction flips with every sample: with the two
        // samples before the pulse and its eight the same, the rule closes it after eight.
        if (start >= 2 && start + 8 <= block_length_ &&
            std::all_of(block_ + start - 1, block_ + start + 8, [&](std::uint8_t b) { return b == block_[start - 2]; })) {
            emit(start + 7, 8);
            continue;
        }

        // Any other pulse: the rule, marked sample by marked sample.
        std::ptrdiff_t last_ruled = start - 2;  // the last flat sample the full rule ran on
        bool last_up = false;                   // and the direction it found
        std::int64_t armed_length = 0;          // the pulse's length at its minimum, 0 before

        // The full rule at a flat sample p of length samples into the pulse; true when it closes
        // the pulse. The direction before p is the one found at p - 1 when that was flat, else
        // that of the step in front of p - 1, which then was not flat.
        auto rule = [&](std::ptrdiff_t p, std::int64_t length) {
            const int old = level(p - 2), current = level(p - 1), newest = level(p);
            const bool up_before = p == start ? false : last_ruled == p - 1 ? last_up : level(p - 3) < level(p - 2);
            const bool up = old != current ? old < current : !up_before;
            last_ruled = p;
            last_up = up;
            if (up == up_before) return false;
            const bool next_up = current < newest ? true : current > newest ? false : up;
            if (up) {
                if (length > 2 && next_up && armed_length == 0) armed_length = length;
                return false;
            }
            return armed_length != 0 && !next_up && length - armed_length > 3;
        };
        auto enter_block = [&] {
            word = ~std::size_t{0};
            return enter_next_block(start, last_ruled);
        };

        std::ptrdiff_t p = start;
        bool flat = false;
        // Up to the minimum.
        while (armed_length == 0) {
            p = next_marked(p, false, flat);
            if (p == block_length_) {
                if (!enter_block()) break;
                p = 0;
                continue;
            }
            const std::int64_t length = p - start + 1;
            if (flat) rule(p, length);
            else if (length > 2) armed_length = length;
            ++p;
        }
        // Up to the maximum that closes the pulse.
        while (!ended_) {
            p = next_marked(p, true, flat);
            if (p == block_length_) {
                if (!enter_block()) break;
                p = 0;
                continue;
            }
            const std::int64_t length = p - start + 1;
            if (flat ? rule(p, length) : length - armed_length > 3) {
                emit(p, length);
                break;
            }
            ++p;
        }
    }
    if constexpr (measuring) add_statistics();
    // Once the samples have ended every pulse is a 1, the one they ended in too: up to the end of
    // the byte, or of the count when there are no bytes.
    if (measured < count) {
        const std::size_t missing = bytes ? 8 - measured % 8 : count - measured;
        value = (value << missing) | ((1u << missing) - 1);
        if (bytes) bytes[measured / 8] = static_cast<std::uint8_t>(value);
    }
    if (!ended_) {
        samples_.skip(std::size_t(start - synced_));
        next_ = synced_ = start;
    }
    return {value, measured};
}

int WavPulseClassifier::pulse()
{
    return int((measuring_ ? measure_pulses<true>(1, nullptr) : measure_pulses<false>(1, nullptr)).value);
}

std::uint8_t WavPulseClassifier::next_byte()
{
    return static_cast<std::uint8_t>((measuring_ ? measure_pulses<true>(8, nullptr) : measure_pulses<false>(8, nullptr)).value);
}

std::size_t WavPulseClassifier::next_bytes(std::span<std::uint8_t> out)
{
    if (out.empty()) return 0;
    const std::size_t measured = (measuring_ ? measure_pulses<true>(8 * out.size(), out.data())
                                             : measure_pulses<false>(8 * out.size(), out.data())).count;
    // The byte during which the samples ended is the last one given.
    return ended_ ? measured / 8 + 1 : out.size();
}

}  // namespace turbotape::decode
