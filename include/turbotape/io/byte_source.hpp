// Byte sources: the bytes of a recording or an input file, one at a time, from a descriptor or
// from memory. Taking a byte is inline; only refilling goes through the concrete source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace turbotape::io {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The next byte as 0..255, or -1 once the input has ended (a failed read ends it too).
    int next()
    {
        if (cursor_ != limit_) return *cursor_++;
        return refill_and_take();
    }

    // Position, counted from the start of the underlying file or span, of the byte next() delivers.
    std::uint64_t position() const { return window_start_ + std::uint64_t(cursor_ - window_); }

    // True once next() has returned -1.
    bool ended() const { return ended_; }

    // The bytes already at hand from position() on, possibly none; a reader that takes several at
    // once looks at them here and then skips them, as that many calls of next() would.
    std::span<const std::uint8_t> buffered() const { return {cursor_, limit_}; }
    void skip(std::size_t count) { cursor_ += count; }

protected:
    ByteSource() = default;

    // Makes [data, data + size) the bytes that follow, starting at stream position start.
    void set_window(const std::uint8_t* data, std::size_t size, std::uint64_t start)
    {
        window_ = cursor_ = data;
        limit_ = data + size;
        window_start_ = start;
    }

    // Provides the next window through set_window; false at the end of the input.
    virtual bool fill() = 0;

private:
    int refill_and_take()
    {
        if (ended_ || !fill() || cursor_ == limit_) {
            ended_ = true;
            cursor_ = limit_;
            return -1;
        }
        return *cursor_++;
    }

    const std::uint8_t* window_ = nullptr;
    const std::uint8_t* cursor_ = nullptr;
    const std::uint8_t* limit_ = nullptr;
    std::uint64_t window_start_ = 0;
    bool ended_ = false;
};

// The bytes of an open descriptor from a given position on, read in blocks of 64 KiB. The
// descriptor is not owned and must stay open while the source is used.
class DescriptorSource final : public ByteSource {
public:
    static constexpr std::size_t block_size = 64 * 1024;

    DescriptorSource(int fd, std::uint64_t start);

private:
    bool fill() override;

    int fd_;
    std::uint64_t next_read_;
    std::unique_ptr<std::uint8_t[]> block_;
};

// The bytes of a span in memory from a given offset on; the memory must outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t start = 0);

private:
    bool fill() override;

    std::span<const std::uint8_t> bytes_;
    std::size_t start_;
    bool delivered_ = false;
};

}  // namespace turbotape::io
