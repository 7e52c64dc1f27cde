/*
 * Passes bytes on to a descriptor or a vector, with BufferedWriter joining small writes into
 * larger ones. Its write reports nothing; a failure shows in the result of flush, which must be
 * called at the end to send the remaining bytes.
 */
#include "turbotape/io/byte_sink.hpp"

#include <algorithm>
#include <cstring>

#include "turbotape/io/descriptor.hpp"

namespace turbotape::io {

bool DescriptorSink::write(std::span<const std::uint8_t> bytes) { return write_all(fd_, bytes.data(), bytes.size()); }

bool MemorySink::write(std::span<const std::uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
}

BufferedWriter::BufferedWriter(ByteSink& sink) : sink_(sink), buffer_(std::make_unique<std::uint8_t[]>(buffer_size)) {}

void BufferedWriter::write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        if (used_ == buffer_size) flush();
        const std::size_t count = std::min(bytes.size(), buffer_size - used_);
        std::memcpy(buffer_.get() + used_, bytes.data(), count);
        used_ += count;
        bytes = bytes.subspan(count);
    }
}

bool BufferedWriter::flush()
{
    // After one failure the sink is not called again and further bytes are discarded, while flush
    // keeps returning false.
    if (used_ > 0 && !failed_ && !sink_.write({buffer_.get(), used_})) failed_ = true;
    used_ = 0;
    return !failed_;
}

}  // namespace turbotape::io
