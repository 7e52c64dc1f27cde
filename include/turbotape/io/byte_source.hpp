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

    // The next byte as 0..255, or -1 once the input has ended. A failed read ends it too, and
    // failed() then tells it apart from the end of the input.
    int next()
    {
        if (cursor_ != limit_) return *cursor_++;
        return refill_and_take();
    }

    // Position, counted from the start of the underlying file or span, of the byte next() delivers.
    std::uint64_t position() const { return window_start_ + std::uint64_t(cursor_ - window_); }

    // True once the input has ended: next() has returned -1, or available() has come back empty.
    bool ended() const { return ended_; }
    // True once a read has failed: the bytes behind it were not there to be read.
    bool failed() const { return failed_; }

    // The bytes already at hand from position() on, possibly none; a reader that takes several at
    // once looks at them here and then skips them, as that many calls of next() would.
    std::span<const std::uint8_t> buffered() const { return {cursor_, limit_}; }
    void skip(std::size_t count) { cursor_ += count; }
    // The same as buffered(), but reads the next block first when none are at hand: empty only
    // once the input has ended.
    std::span<const std::uint8_t> available()
    {
        if (cursor_ == limit_) refill();
        return buffered();
    }

protected:
    ByteSource() = default;

    // Makes [data, data + size) the bytes that follow, starting at stream position start.
    void set_window(const std::uint8_t* data, std::size_t size, std::uint64_t start)
    {
        window_ = cursor_ = data;
        limit_ = data + size;
        window_start_ = start;
    }

    enum class Fill { filled, end, failed };
    // Provides the next window through set_window and says filled; end at the end of the input,
    // failed when a read failed.
    virtual Fill fill() = 0;

private:
    // Makes the next window current; false (ended, perhaps failed) when there is none.
    bool refill()
    {
        if (ended_) return false;
        const Fill got = fill();
        if (got == Fill::filled && cursor_ != limit_) return true;
        failed_ = got == Fill::failed;
        ended_ = true;
        cursor_ = limit_;
        return false;
    }
    int refill_and_take() { return refill() ? *cursor_++ : -1; }

    const std::uint8_t* window_ = nullptr;
    const std::uint8_t* cursor_ = nullptr;
    const std::uint8_t* limit_ = nullptr;
    std::uint64_t window_start_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

// The bytes of an open descriptor from a given position on, read in blocks of 64 KiB. The
// descriptor is not owned and must stay open while the source is used.
class DescriptorSource final : public ByteSource {
public:
    static constexpr std::size_t block_size = 64 * 1024;

    DescriptorSource(int fd, std::uint64_t start);

private:
    Fill fill() override;

    int fd_;
    std::uint64_t next_read_;
    std::unique_ptr<std::uint8_t[]> block_;
};

// The bytes of a span in memory from a given offset on; the memory must outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t start = 0);

private:
    Fill fill() override;

    std::span<const std::uint8_t> bytes_;
    std::size_t start_;
    bool delivered_ = false;
};

}  // namespace turbotape::io
