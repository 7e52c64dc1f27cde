/*
 * Answers questions about names through stat, which follows symbolic links; a failed call,
 * whatever its cause, makes the answer false.
 */
#include "common/file_checks.hpp"

#include <sys/stat.h>

namespace programs {

namespace {

// Inode numbers are unique only within one device, so both fields must match.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool is_same_file(const std::string& name, int fd)
{
    struct stat a, b;
    return ::stat(name.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && same_file(a, b);
}

bool is_same_file(const std::string& name, const std::string& other_name)
{
    struct stat a, b;
    return ::stat(name.c_str(), &a) == 0 && ::stat(other_name.c_str(), &b) == 0 && same_file(a, b);
}

bool exists_but_not_regular(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace programs
