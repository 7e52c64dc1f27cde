#include "tapescan/output_creation.hpp"

#include <cerrno>
#include <cstring>

namespace tapescan {

turbotape::Result<programs::OutputFile> create_output_file(const std::string& name)
{
    errno = 0;
    auto file = programs::OutputFile::create(name, "tapescan");
    // The folder's refusal is the last call that failed: its errno is still there.
    const int reason = errno;
    if (file || reason == 0 || file.error().detail != "cannot create a file in its folder") return file;
    return turbotape::Error{file.error().kind, file.error().detail + ": " + std::strerror(reason)};
}

}  // namespace tapescan
