/*
 * Supplies bytes in windows: each fill points the base class at the next stretch and its position
 * in the input. A descriptor is read block by block into one reused buffer, while memory is shown
 * whole and without a copy, so it must outlive the source.
 */
#include "turbotape/io/byte_source.hpp"

#include "turbotape/io/descriptor.hpp"

namespace turbotape::io {

DescriptorSource::DescriptorSource(int fd, std::uint64_t start)
    : fd_(fd), next_read_(start), block_(std::make_unique<std::uint8_t[]>(block_size))
{
    // An empty window that already carries the start position.
    set_window(block_.get(), 0, start);
}

ByteSource::Fill DescriptorSource::fill()
{
    // pread keeps the positions exact whatever else moved the descriptor's offset.
    const ssize_t n = read_full_at(fd_, block_.get(), block_size, next_read_);
    if (n < 0) return Fill::failed;
    if (n == 0) return Fill::end;
    set_window(block_.get(), static_cast<std::size_t>(n), next_read_);
    next_read_ += static_cast<std::uint64_t>(n);
    return Fill::filled;
}

MemorySource::MemorySource(std::span<const std::uint8_t> bytes, std::size_t start) : bytes_(bytes), start_(start)
{
    set_window(bytes_.data(), 0, start_);
}

ByteSource::Fill MemorySource::fill()
{
    // There is a single window, so a second call is the end, as is a start at or beyond the last
    // byte.
    if (delivered_ || start_ >= bytes_.size()) return Fill::end;
    delivered_ = true;
    set_window(bytes_.data() + start_, bytes_.size() - start_, start_);
    return Fill::filled;
}

}  // namespace turbotape::io
