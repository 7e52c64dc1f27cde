/*
 * Opens a file in two steps, either of which can fail.
 */
#include "common/open_file.hpp"

#include <fcntl.h>

namespace programs {

using turbotape::io::Descriptor;

Descriptor open_without_waiting(const char* name, int flags, mode_t mode)
{
    Descriptor fd(::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (!fd.is_open()) return fd;
    // F_SETFL replaces the status flags as a set, so the current ones are read first.
    int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) fd.reset();
    return fd;
}

}  // namespace programs
