#include "turbotape/scan/tap_encoder.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/little_endian.hpp"

namespace turbotape::scan {

namespace tap = format::tap;

namespace {

constexpr std::uint8_t tap_version = 1;
constexpr std::size_t long_form_size = 4;           // zero byte and three bytes of cycles
constexpr std::size_t smallest_buffer = 4096;       // bytes the pending buffer starts with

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
    auto full = [] { return Error{ErrorKind::limit_reached, "the TAP file would pass 4 GiB"}; };
    const double whole = cycles > 0 ? std::floor(cycles) : 0;  // NaN as well
    const std::uint64_t data_length = this->data_length();
    if (whole < tap::longest_short_form + tap::cycles_per_unit) {
        if (data_length + 1 > longest_data) return full();
        append(static_cast<std::uint8_t>(std::max(1u, static_cast<unsigned>(whole) / tap::cycles_per_unit)));
        return {};
    }
    // Long form, split into pieces a 24-bit field can hold; the room for all of them is checked
    // first, so that an absurd length fails at once instead of filling memory.
    const double pieces = std::ceil(whole / tap::longest_long_form);
    if (!std::isfinite(pieces) || double(data_length) + pieces * long_form_size > double(longest_data)) return full();
    double left = whole;
    while (left > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min(left, double(tap::longest_long_form)));
        append(0);
        for (int shift = 0; shift < 24; shift += 8) append(static_cast<std::uint8_t>(piece >> shift));
        long_form_excess_ += long_form_size;
        left -= piece;
    }
    --long_form_excess_;
    return {};
}

void TapEncoder::append(std::uint8_t byte)
{
    if (used_ == buffer_.size()) buffer_.resize(std::max(smallest_buffer, 2 * buffer_.size()));
    buffer_[used_++] = byte;
    limit_ = limit();
}

}  // namespace turbotape::scan
