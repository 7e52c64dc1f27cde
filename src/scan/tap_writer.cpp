/*
 * Encodes tape pulse lengths, given in clock cycles, as TAP version 1 data and builds the matching
 * file header. A successful add appends one pulse to pending_ in short or long form and keeps
 * data_length_ in step with the bytes appended. The header holds the data length, so its final
 * form needs the last pulse to be in.
 */
#include "turbotape/scan/tap_writer.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/little_endian.hpp"

namespace turbotape::scan {

namespace tap = format::tap;

namespace {

constexpr std::uint8_t tap_version = 1;
constexpr std::uint64_t longest_data = 0xFFFFFFFF;  // what the 32-bit length field can hold
constexpr std::size_t long_form_size = 4;           // zero byte and three bytes of cycles

}  // namespace

std::array<std::uint8_t, tap::header_size> tap_header(std::uint32_t data_length)
{
    std::array<std::uint8_t, tap::header_size> header{};
    std::copy(tap::signature.begin(), tap::signature.end(), header.begin());
    header[tap::version_offset] = tap_version;
    format::write_le32(header.data() + tap::data_length_offset, data_length);
    return header;
}

Result<void> TapEncoder::add(double cycles)
{
    const double whole = std::floor(std::max(cycles, 0.0));
    if (whole < tap::longest_short_form + tap::cycles_per_unit) {
        if (data_length_ + 1 > longest_data) return Error{ErrorKind::limit_reached, "the TAP file would pass 4 GiB"};
        const auto units = static_cast<unsigned>(whole) / tap::cycles_per_unit;
        // At least 1, because a zero byte would be read as the start of a long form.
        pending_.push_back(static_cast<std::uint8_t>(std::clamp(units, 1u, 255u)));
        ++data_length_;
        ++pulses_;
        return {};
    }
    // Long form, split into pieces a 24-bit field can hold.
    double left = whole;
    // A pulse too long for one field becomes several long forms but counts once in pulses_.
    while (left > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min(left, double(tap::longest_long_form)));
        if (data_length_ + long_form_size > longest_data)
            return Error{ErrorKind::limit_reached, "the TAP file would pass 4 GiB"};
        pending_.push_back(0);
        // Low byte first: 0x012345 becomes 45 23 01.
        for (int shift = 0; shift < 24; shift += 8) pending_.push_back(static_cast<std::uint8_t>(piece >> shift));
        data_length_ += long_form_size;
        left -= piece;
    }
    ++pulses_;
    return {};
}

}  // namespace turbotape::scan
