#include "common/output_file.hpp"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace programs {

using turbotape::Error;
using turbotape::ErrorKind;
using turbotape::Result;

namespace {

// As many links in a row as the kernel follows before it gives up with ELOOP.
constexpr int most_links_followed = 40;

// The file that name reaches through the symbolic links it may be, one after another; the last
// name of the chain, which need not exist yet.
Result<std::string> follow_links(const std::string& name)
{
    std::string path = name;
    for (int links = 0; links <= most_links_followed; ++links) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::vector<char> target(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || std::size_t(length) >= target.size())
            return Error{ErrorKind::cannot_write, "its symbolic link cannot be read"};
        const std::filesystem::path next(std::string(target.data(), std::size_t(length)));
        // A relative link is relative to the folder that holds it.
        path = next.is_absolute() ? next.string() : (std::filesystem::path(path).parent_path() / next).string();
    }
    return Error{ErrorKind::cannot_write, "too many symbolic links"};
}

// The mode a file made by open(..., 0666) would get: mkstemp makes its files private.
mode_t new_file_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temporary_name_(std::exchange(other.temporary_name_, std::string())),
      file_(std::move(other.file_))
{
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this == &other) return *this;
    discard();
    destination_ = std::move(other.destination_);
    temporary_name_ = std::exchange(other.temporary_name_, std::string());
    file_ = std::move(other.file_);
    return *this;
}

Result<OutputFile> OutputFile::create(const std::string& name, std::string_view temporary_prefix)
{
    auto destination = follow_links(name);
    if (!destination) return destination.error();
    mode_t mode = new_file_mode();
    struct stat status;
    if (::stat(destination->c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return Error{ErrorKind::cannot_write, "is not a regular file"};
        mode = status.st_mode & 07777;
    }
    const std::filesystem::path folder = std::filesystem::path(*destination).parent_path();
    std::string temporary_leaf = ".";
    temporary_leaf.append(temporary_prefix).append("-XXXXXX");
    std::string pattern = ((folder.empty() ? std::filesystem::path(".") : folder) / temporary_leaf).string();
    // mkostemp picks the name and creates the file exclusively in one step: no other file of that
    // name can be there, so removing it later never removes anything else.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return Error{ErrorKind::cannot_write, "cannot create a file in its folder"};
    OutputFile output;
    output.file_.reset(fd);
    output.temporary_name_ = std::move(pattern);
    output.destination_ = std::move(*destination);
    if (::fchmod(fd, mode) != 0) return Error{ErrorKind::cannot_write, "cannot set its permissions"};
    return output;
}

Result<void> OutputFile::commit()
{
    if (temporary_name_.empty()) return Error{ErrorKind::cannot_write, "there is no file to put in place"};
    if (!file_.reset()) {
        discard();
        return Error{ErrorKind::cannot_write, "the last writes failed"};
    }
    if (std::rename(temporary_name_.c_str(), destination_.c_str()) != 0) {
        discard();
        return Error{ErrorKind::cannot_write, "cannot be put in place"};
    }
    temporary_name_.clear();
    return {};
}

void OutputFile::discard()
{
    file_.reset();
    if (!temporary_name_.empty()) ::unlink(temporary_name_.c_str());
    temporary_name_.clear();
}

}  // namespace programs
