// Byte sinks: where output bytes go (a descriptor or memory), and a buffered writer in front of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace turbotape::io {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes all of bytes; false when they could not all be stored.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// Writes to an open descriptor, which is not owned.
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    bool write(std::span<const std::uint8_t> bytes) override;

private:
    int fd_;
};

// Collects the bytes in memory.
class MemorySink final : public ByteSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Gathers bytes in a 64 KiB buffer in front of a sink. After the first failed write it drops
// everything, so a file keeps exactly the bytes that went out before the failure.
class BufferedWriter {
public:
    static constexpr std::size_t buffer_size = 64 * 1024;

    explicit BufferedWriter(ByteSink& sink);
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    void put(std::uint8_t byte)
    {
        if (used_ == buffer_size) flush();
        buffer_[used_++] = byte;
    }
    // As many put() calls would, in pieces as large as the buffer takes.
    void write(std::span<const std::uint8_t> bytes);
    // Hands the buffered bytes to the sink; false once any write has failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    ByteSink& sink_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace turbotape::io
