// A POSIX file descriptor with one owner, and whole-buffer reads and writes on it.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace turbotape::io {

// Owns one open descriptor and closes it when destroyed or reset.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes the descriptor held (if any) and takes fd; returns false when that close failed.
    bool reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int release();

private:
    int fd_ = -1;
};

// Writes all size bytes, retrying after interrupted or partial writes; false on any failure.
bool write_all(int fd, const void* data, std::size_t size);

// Reads up to size bytes, retrying partial reads until the end of the file; returns the count, -1 on error.
ssize_t read_full(int fd, void* data, std::size_t size);

}  // namespace turbotape::io
