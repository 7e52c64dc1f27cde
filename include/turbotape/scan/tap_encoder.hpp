// Builds a C64 TAP file (version 1) from measured pulse lengths; the caller moves the bytes to a
// file or memory as they come and writes the header, which holds the data length, at the end.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "turbotape/format/tap.hpp"
#include "turbotape/result.hpp"

namespace turbotape::scan {

// The 20-byte header of a version 1 TAP file whose pulse data is data_length bytes long.
std::array<std::uint8_t, format::tap::header_size> tap_header(std::uint32_t data_length);

class TapEncoder {
public:
    // Appends one pulse of the given length in C64 cycles. A pulse up to 255 units of 8 cycles
    // takes one byte (cycles / 8 rounded down, at least 1); a longer one a zero byte and three bytes
    // of its cycles; one longer than three bytes can hold is split into several. Fails with
    // limit_reached once the data would pass the 32-bit length field.
    Result<void> add(double cycles)
    {
        if (cycles >= 0 && cycles < format::tap::longest_short_form + format::tap::cycles_per_unit &&
            data_length_ < longest_data) {
            const auto units = static_cast<unsigned>(cycles) / format::tap::cycles_per_unit;
            pending_.push_back(static_cast<std::uint8_t>(units < 1 ? 1 : units));
            ++data_length_;
            ++pulses_;
            return {};
        }
        return add_long(cycles);
    }

    // Bytes appended since the last clear_pending().
    std::span<const std::uint8_t> pending() const { return pending_; }
    void clear_pending() { pending_.clear(); }

    // Pulse data bytes produced so far, and pulses appended.
    std::uint64_t data_length() const { return data_length_; }
    std::uint64_t pulses() const { return pulses_; }

    static constexpr std::uint64_t longest_data = 0xFFFFFFFF;  // what the 32-bit length field can hold

private:
    // The long form, and the limit of the data length.
    Result<void> add_long(double cycles);

    std::vector<std::uint8_t> pending_;
    std::uint64_t data_length_ = 0;
    std::uint64_t pulses_ = 0;
};

}  // namespace turbotape::scan
