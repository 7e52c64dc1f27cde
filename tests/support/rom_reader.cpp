#include "rom_reader.hpp"

namespace test_support {

namespace {

enum class Kind { short_pulse, medium_pulse, long_pulse };

Kind classify(std::size_t length)
{
    if (length < 20) return Kind::short_pulse;
    if (length < 27) return Kind::medium_pulse;
    return Kind::long_pulse;
}

// Walks the classified pulses of one ROM part.
struct Cursor {
    const std::vector<Pulse>& pulses;
    std::size_t next = 0;

    bool at_end() const { return next >= pulses.size(); }
    bool peek(Kind k) const { return !at_end() && classify(pulses[next].length) == k; }
    bool take(Kind k)
    {
        if (!peek(k)) return false;
        ++next;
        return true;
    }
    std::size_t position() const { return at_end() ? pulses.back().start + pulses.back().length : pulses[next].start; }
};

// One byte after a marker: nine bit pairs and the closing marker. False when the pulses do not form one.
bool read_byte(Cursor& c, unsigned& value, bool& parity_ok)
{
    value = 0;
    unsigned ones = 0;
    for (int bit = 0; bit < 9; ++bit) {
        bool one;
        if (c.take(Kind::short_pulse) && c.take(Kind::medium_pulse)) {
            one = false;
        } else if (c.take(Kind::medium_pulse) && c.take(Kind::short_pulse)) {
            one = true;
        } else {
            return false;
        }
        if (one) {
            ++ones;
            if (bit < 8) value |= 1u << bit;
        }
    }
    parity_ok = ones % 2 == 1;
    return c.take(Kind::long_pulse) && c.take(Kind::medium_pulse);
}

}  // namespace

std::vector<Pulse> measure_pulses(const std::vector<unsigned char>& samples, std::size_t first_sample,
                                  bool inverted, std::size_t max_length, std::size_t* end_sample)
{
    // Before the first sample the signal is taken to rest at 128.
    auto starts_here = [&](std::size_t i) {
        unsigned before = i == 0 ? 128 : samples[i - 1];
        return inverted ? before >= 128 && samples[i] < 128 : before <= 128 && samples[i] > 128;
    };
    std::vector<Pulse> pulses;
    std::size_t i = first_sample;
    while (i < samples.size() && !starts_here(i)) ++i;
    std::size_t stop = samples.size();
    while (i < samples.size()) {
        std::size_t j = i + 1;
        while (j < samples.size() && !starts_here(j)) ++j;
        // The last pulse of the samples ends with them.
        if (j - i > max_length) {
            stop = i;
            break;
        }
        pulses.push_back({i, j - i});
        i = j;
    }
    if (end_sample) *end_sample = stop;
    return pulses;
}

std::vector<RomBlock> read_rom_blocks(const std::vector<unsigned char>& samples, std::size_t first_sample,
                                      std::size_t* end_sample)
{
    std::size_t first_signal = first_sample;
    while (first_signal < samples.size() && samples[first_signal] == 128) ++first_signal;
    bool inverted = first_signal < samples.size() && samples[first_signal] < 128;

    std::size_t stop = samples.size();
    std::vector<Pulse> pulses = measure_pulses(samples, first_signal, inverted, 40, &stop);
    std::vector<RomBlock> blocks;
    Cursor c{pulses};

    while (!c.at_end()) {
        // Lead-in, then the marker that announces the first countdown byte.
        while (c.take(Kind::short_pulse)) {
        }
        if (c.at_end() || !(c.take(Kind::long_pulse) && c.take(Kind::medium_pulse))) break;

        RomBlock block;
        block.first_sample = c.position();
        block.parity_ok = true;
        std::vector<unsigned> values;
        bool broken = false;
        // Bytes follow until the next lead-in's two short pulses in a row, or the end of the pulses.
        while (!c.at_end()) {
            if (c.next + 1 < pulses.size() && classify(pulses[c.next].length) == Kind::short_pulse &&
                classify(pulses[c.next + 1].length) == Kind::short_pulse)
                break;
            unsigned value;
            bool parity;
            if (!read_byte(c, value, parity)) {
                broken = true;
                break;
            }
            block.parity_ok = block.parity_ok && parity;
            values.push_back(value);
            block.end_sample = c.position();
        }
        if (broken || values.size() < 10) break;

        block.countdown_start = values[0];
        bool countdown_ok = values[0] == 137 || values[0] == 9;
        for (std::size_t k = 1; k < 9; ++k) countdown_ok = countdown_ok && values[k] == values[0] - k;
        if (!countdown_ok) break;
        for (std::size_t k = 9; k + 1 < values.size(); ++k) block.bytes.push_back(static_cast<unsigned char>(values[k]));
        block.checksum = static_cast<unsigned char>(values.back());
        unsigned char x = 0;
        for (unsigned char b : block.bytes) x ^= b;
        block.checksum_ok = x == block.checksum;
        blocks.push_back(std::move(block));
    }

    if (end_sample) {
        // The pulse too long for the ROM format holds the silence; the next pulse starts the Turbo Tape part.
        std::size_t next = samples.size();
        if (stop < samples.size()) measure_pulses(samples, stop + 1, inverted, 0, &next);
        *end_sample = next;
    }
    return blocks;
}

}  // namespace test_support
