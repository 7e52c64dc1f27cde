// Builds a C64 TAP file (version 1) from measured pulse lengths; the caller moves the bytes to a
// file or memory as they come and writes the header, which holds the data length, at the end.
#pragma once

#include <algorithm>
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
        if (add_short(cycles)) return {};
        return add_long(cycles);
    }
    // The same for a pulse that takes one byte, where the buffer has room for it: true once
    // appended; false, with nothing appended, for any other pulse, which add then takes. Spares
    // the caller of every pulse the failure's handling and the buffer's growth.
    bool add_short(double cycles)
    {
        if (!(cycles >= 0 && cycles < format::tap::longest_short_form + format::tap::cycles_per_unit &&
              used_ < limit_))
            return false;
        const auto units = static_cast<unsigned>(cycles) / format::tap::cycles_per_unit;
        buffer_[used_++] = static_cast<std::uint8_t>(units < 1 ? 1 : units);
        return true;
    }

    // Bytes appended since the last clear_pending().
    std::span<const std::uint8_t> pending() const { return {buffer_.data(), used_}; }
    void clear_pending()
    {
        room_ -= used_;
        used_ = 0;
        limit_ = limit();
    }

    // Pulse data bytes produced so far, and pulses appended.
    std::uint64_t data_length() const { return longest_data - room_ + used_; }
    std::uint64_t pulses() const { return data_length() - long_form_excess_; }

    static constexpr std::uint64_t longest_data = 0xFFFFFFFF;  // what the 32-bit length field can hold

private:
    // The long form, and the limit of the data length.
    Result<void> add_long(double cycles);
    // Appends one byte, the buffer grown where it is full.
    void append(std::uint8_t byte);
    // How far the pending bytes may grow without a look at the buffer or the data's limit.
    std::size_t limit() const { return static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), room_)); }

    // The pending bytes are the first used_ of buffer_. Only the counts that a one-byte pulse
    // leaves as they are: the data length and the pulses follow from them and used_.
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    std::size_t limit_ = 0;               // limit(), kept
    std::uint64_t room_ = longest_data;   // bytes the data may still grow by, counted from the pending ones' start
    std::uint64_t long_form_excess_ = 0;  // bytes of long forms less the pulses they hold
};

}  // namespace turbotape::scan
