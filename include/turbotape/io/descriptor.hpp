// A POSIX file descriptor with one owner, and whole-buffer reads and writes on it.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Whole-buffer transfers. Each retries interrupted and partial calls, so that no caller needs a
// loop of its own: a write succeeds only with every byte written; a read stops early only at the
// end of the file and gives the count read, or -1 on an error.
bool write_all(int fd, const void* data, std::size_t size);
ssize_t read_full(int fd, void* data, std::size_t size);
// The same at an absolute position (pread, pwrite): the descriptor's offset stays where it was.
bool write_all_at(int fd, const void* data, std::size_t size, std::uint64_t position);
ssize_t read_full_at(int fd, void* data, std::size_t size, std::uint64_t position);

}  // namespace turbotape::io
