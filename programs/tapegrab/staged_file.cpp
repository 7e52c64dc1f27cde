/*
 * Gives a decoded file its name only once its bytes are complete. create_new first claims the name
 * with an empty, exclusively created file and remembers its device and inode; create_replacing
 * claims nothing. Both then open an output whose descriptor the caller writes to, and commit() or
 * discard() ends its life. The remembered identity is compared before the name is replaced or
 * unlinked, so a file found there with another identity is left alone.
 */
#include "tapegrab/staged_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "turbotape/io/descriptor.hpp"

namespace tapegrab {

using turbotape::Error;
using turbotape::ErrorKind;
using turbotape::Result;

namespace {

// Begins the names of the temporary files.
constexpr const char* temporary_prefix = "tapegrab";

// Mode of the files tapegrab creates, before the umask.
constexpr mode_t new_file_mode = 0644;

Error system_error(int error_number) { return Error{ErrorKind::cannot_write, std::strerror(error_number)}; }

}  // namespace

// The source keeps an empty reservation and a false open_, so the discard() in its destructor
// cannot unlink the name that this object now holds.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : output_(std::move(other.output_)), reservation_(std::exchange(other.reservation_, Reservation{})),
      open_(std::exchange(other.open_, false))
{
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept
{
    // Without this return, a self-move would discard the very file it is meant to keep.
    if (this == &other) return *this;
    discard();
    output_ = std::move(other.output_);
    reservation_ = std::exchange(other.reservation_, Reservation{});
    open_ = std::exchange(other.open_, false);
    return *this;
}

Result<StagedFile> StagedFile::create_new(const std::string& name, bool& name_taken)
{
    turbotape::io::Descriptor held(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, new_file_mode));
    name_taken = !held.is_open() && errno == EEXIST;
    if (!held.is_open()) return system_error(errno);
    struct stat status;
    if (::fstat(held.get(), &status) != 0) {
        const int error_number = errno;
        ::unlink(name.c_str());
        return system_error(error_number);
    }
    StagedFile file;
    file.reservation_ = Reservation{name, status.st_dev, status.st_ino};
    // Cleared so that a nonzero value after a failed create stems from that call; if it is still
    // 0, the output's own error is returned.
    errno = 0;
    auto output = programs::OutputFile::create(name, temporary_prefix);
    if (!output) {
        // Saved first, because the lstat and unlink in remove_reservation can overwrite errno.
        const int error_number = errno;
        file.remove_reservation();
        return error_number != 0 ? system_error(error_number) : output.error();
    }
    file.output_ = std::move(*output);
    file.open_ = true;
    return file;
}

Result<StagedFile> StagedFile::create_replacing(const std::string& name)
{
    auto output = programs::OutputFile::create(name, temporary_prefix);
    if (!output) return output.error();
    StagedFile file;
    file.output_ = std::move(*output);
    file.open_ = true;
    return file;
}

Result<void> StagedFile::commit()
{
    if (!open_) return Error{ErrorKind::cannot_write, "there is no file to put in place"};
    // Another program that put a file of its own under the reserved name keeps it.
    if (!reservation_.name.empty() && !reservation_is_in_place()) {
        discard();
        return Error{ErrorKind::cannot_write, "another file took its name"};
    }
    auto committed = output_.commit();
    open_ = false;
    if (!committed) {
        remove_reservation();
        return committed.error();
    }
    // The name now belongs to the finished file, so a later discard() must find no reservation to
    // unlink.
    reservation_ = Reservation{};
    return {};
}

void StagedFile::discard()
{
    output_.discard();
    remove_reservation();
    open_ = false;
}

bool StagedFile::reservation_is_in_place() const
{
    // lstat looks at a symbolic link itself, so a link put under the name does not pass for the
    // reserved file.
    struct stat status;
    return ::lstat(reservation_.name.c_str(), &status) == 0 && status.st_dev == reservation_.device &&
           status.st_ino == reservation_.inode;
}

void StagedFile::remove_reservation()
{
    if (!reservation_.name.empty() && reservation_is_in_place()) ::unlink(reservation_.name.c_str());
    reservation_ = Reservation{};
}

}  // namespace tapegrab
