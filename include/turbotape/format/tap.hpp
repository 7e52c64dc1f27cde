// C64 TAP file: a 20-byte header, then one pulse length per byte in units of 8 C64 cycles.
// Version 0 stores an overlong pulse as a lone zero byte; version 1 follows the zero with three
// bytes of its length in cycles, least significant first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace turbotape::format::tap {

constexpr std::array<unsigned char, 12> signature = {'C', '6', '4', '-', 'T', 'A', 'P', 'E',
                                                     '-', 'R', 'A', 'W'};  // "C64-TAPE-RAW"
constexpr std::size_t version_offset = 12;
constexpr std::size_t data_length_offset = 16;  // 32-bit, low byte first: bytes from offset 20 on
constexpr std::size_t pulses_offset = 20;
constexpr std::size_t header_size = 20;

constexpr std::uint32_t pal_clock = 985248;      // C64 cycles per second (PAL)
constexpr std::uint32_t cycles_per_unit = 8;     // a pulse byte counts units of 8 cycles
constexpr std::uint32_t longest_short_form = 255 * cycles_per_unit;  // cycles one byte can hold
constexpr std::uint32_t version0_overlong = 255 * cycles_per_unit;   // what a zero byte means in version 0
constexpr std::uint32_t longest_long_form = 0xFFFFFF;                // cycles three bytes can hold
constexpr int long_form_length_bytes = 3;                            // after the zero byte, version 1

// The pulses of pulse data that comes a byte at a time: a long pulse's length bytes may arrive
// in later pieces than its zero byte.
class PulseBytes {
public:
    explicit PulseBytes(std::uint8_t version) : version_(version) {}

    // Takes the next byte; true when it completes a pulse, whose length (in cycles) is then put
    // in cycles.
    bool take(std::uint8_t b, std::uint32_t& cycles)
    {
        if (length_bytes_left_ > 0) {
            long_cycles_ |= std::uint32_t(b) << (8 * (long_form_length_bytes - length_bytes_left_));
            if (--length_bytes_left_ > 0) return false;
            cycles = long_cycles_;
        } else if (b != 0) {
            cycles = std::uint32_t(b) * cycles_per_unit;
        } else if (version_ == 0) {
            cycles = version0_overlong;
        } else {
            length_bytes_left_ = long_form_length_bytes;
            long_cycles_ = 0;
            return false;
        }
        return true;
    }

private:
    std::uint8_t version_;
    int length_bytes_left_ = 0;  // of a long pulse under way
    std::uint32_t long_cycles_ = 0;
};

}  // namespace turbotape::format::tap
