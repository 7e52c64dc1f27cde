#include "tapescan/tap_output.hpp"

#include <cstdio>
#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tapescan {

using turbotape::Error;
using turbotape::ErrorKind;

namespace {

// The mode a file made by open(..., 0666) would get: mkstemp makes its files private.
mode_t created_file_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

TapOutput::TapOutput(TapOutput&& other) noexcept
    : final_name_(std::move(other.final_name_)),
      temporary_name_(std::exchange(other.temporary_name_, std::string())),
      file_(std::move(other.file_))
{
}

TapOutput& TapOutput::operator=(TapOutput&& other) noexcept
{
    if (this == &other) return *this;
    discard();
    final_name_ = std::move(other.final_name_);
    temporary_name_ = std::exchange(other.temporary_name_, std::string());
    file_ = std::move(other.file_);
    return *this;
}

turbotape::Result<TapOutput> TapOutput::create(const std::string& final_name)
{
    TapOutput output;
    output.final_name_ = final_name;
    const std::filesystem::path folder = std::filesystem::path(final_name).parent_path();
    std::string pattern = ((folder.empty() ? std::filesystem::path(".") : folder) / ".tapescan-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return Error{ErrorKind::cannot_write, "cannot create a file in its folder"};
    output.file_.reset(fd);
    output.temporary_name_ = pattern;
    ::fchmod(fd, created_file_mode());
    const auto header = turbotape::scan::tap_header(0);
    if (!turbotape::io::write_all(fd, header.data(), header.size()))
        return Error{ErrorKind::cannot_write, "cannot write"};
    return output;
}

turbotape::Result<void> TapOutput::flush(turbotape::scan::TapEncoder& encoder, std::size_t at_least)
{
    const auto bytes = encoder.pending();
    if (bytes.size() < at_least || bytes.empty()) return {};
    if (!turbotape::io::write_all(file_.get(), bytes.data(), bytes.size()))
        return Error{ErrorKind::cannot_write, "cannot write"};
    encoder.clear_pending();
    return {};
}

turbotape::Result<void> TapOutput::commit(turbotape::scan::TapEncoder& encoder)
{
    if (auto flushed = flush(encoder); !flushed) return flushed;
    const auto header = turbotape::scan::tap_header(static_cast<std::uint32_t>(encoder.data_length()));
    if (::pwrite(file_.get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
        !file_.reset())
        return Error{ErrorKind::cannot_write, "cannot write"};
    if (std::rename(temporary_name_.c_str(), final_name_.c_str()) != 0)
        return Error{ErrorKind::cannot_write, "cannot be created"};
    temporary_name_.clear();
    return {};
}

void TapOutput::discard()
{
    file_.reset();
    if (!temporary_name_.empty()) ::unlink(temporary_name_.c_str());
    temporary_name_.clear();
}

}  // namespace tapescan
