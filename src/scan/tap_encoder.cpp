#include "turbotape/scan/tap_encoder.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/little_endian.hpp"

namespace turbotape::scan {

namespace tap = format::tap;

namespace {

constexpr std::uint8_t tap_version = 1;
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

Result<void> TapEncoder::add_long(double cycles)
{
    const Error full{ErrorKind::limit_reached, "the TAP file would pass 4 GiB"};
    const double whole = cycles > 0 ? std::floor(cycles) : 0;  // NaN as well
    if (whole < tap::longest_short_form + tap::cycles_per_unit) {
        if (data_length_ + 1 > longest_data) return full;
        pending_.push_back(static_cast<std::uint8_t>(std::max(1u, static_cast<unsigned>(whole) / tap::cycles_per_unit)));
        ++data_length_;
        ++pulses_;
        return {};
    }
    // Long form, split into pieces a 24-bit field can hold; the room for all of them is checked
    // first, so that an absurd length fails at once instead of filling memory.
    const double pieces = std::ceil(whole / tap::longest_long_form);
    if (!std::isfinite(pieces) || double(data_length_) + pieces * long_form_size > double(longest_data)) return full;
    double left = whole;
    while (left > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min(left, double(tap::longest_long_form)));
        pending_.push_back(0);
        for (int shift = 0; shift < 24; shift += 8) pending_.push_back(static_cast<std::uint8_t>(piece >> shift));
        data_length_ += long_form_size;
        left -= piece;
    }
    ++pulses_;
    return {};
}

}  // namespace turbotape::scan
