#include "turbotape/io/descriptor.hpp"

#include <cerrno>
#include <unistd.h>

namespace turbotape::io {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) reset(other.release());
    return *this;
}

bool Descriptor::reset(int fd)
{
    bool ok = true;
    if (fd_ >= 0) ok = ::close(fd_) == 0;
    fd_ = fd;
    return ok;
}

int Descriptor::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool write_all(int fd, const void* data, std::size_t size)
{
    auto p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t read_full(int fd, void* data, std::size_t size)
{
    auto p = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace turbotape::io
