/*
 * Owns a file descriptor and moves whole buffers through the system calls, which may transfer less
 * than asked or be interrupted. The four transfer functions share one loop and differ only in the
 * call they hand to it. Those with a position leave the descriptor's own offset alone.
 */
#include "turbotape/io/descriptor.hpp"

#include <cerrno>
#include <unistd.h>

namespace turbotape::io {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    // Assigning an object to itself must not close its descriptor. Otherwise the other side gives
    // up ownership first, so only one object ever closes it.
    if (this != &other) reset(other.release());
    return *this;
}

bool Descriptor::reset(int fd)
{
    bool ok = true;
    if (fd_ >= 0) ok = ::close(fd_) == 0;
    // The new value is taken even if close failed, so the old descriptor is not closed twice.
    fd_ = fd;
    return ok;
}

int Descriptor::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

// Runs transfer(buffer, count, offset) until size bytes have moved, retrying interrupted calls;
// the count moved, short only where transfer gave 0 (the end of a file), or -1 on an error.
template <class Transfer>
ssize_t transfer_all(std::size_t size, Transfer transfer)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        // If 4 of 10 bytes move, the next call starts at byte 4 and asks for the other 6.
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

bool write_all(int fd, const void* data, std::size_t size)
{
    auto p = static_cast<const unsigned char*>(data);
    // Anything short of the full size counts as failure, including a write that moved 0 bytes.
    return transfer_all(size, [&](std::size_t done) { return ::write(fd, p + done, size - done); }) ==
           static_cast<ssize_t>(size);
}

ssize_t read_full(int fd, void* data, std::size_t size)
{
    auto p = static_cast<unsigned char*>(data);
    return transfer_all(size, [&](std::size_t done) { return ::read(fd, p + done, size - done); });
}

bool write_all_at(int fd, const void* data, std::size_t size, std::uint64_t position)
{
    auto p = static_cast<const unsigned char*>(data);
    return transfer_all(size, [&](std::size_t done) {
               return ::pwrite(fd, p + done, size - done, static_cast<off_t>(position + done));
           }) == static_cast<ssize_t>(size);
}

ssize_t read_full_at(int fd, void* data, std::size_t size, std::uint64_t position)
{
    auto p = static_cast<unsigned char*>(data);
    return transfer_all(size, [&](std::size_t done) {
        return ::pread(fd, p + done, size - done, static_cast<off_t>(position + done));
    });
}

}  // namespace turbotape::io
