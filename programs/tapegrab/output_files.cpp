/*
 * A candidate name is claimed by creating it with O_EXCL, leaving no gap between test and
 * creation; success hands over the descriptor in uscita.
 */
#include "tapegrab/output_files.hpp"

#include <cstdio>
#include <fcntl.h>

#include "tapegrab/globals.hpp"

namespace tapegrab {

int file_exists(const char* name)
{
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    uscita = fd;
    return 0;
}

char* choose_name(const char* pc_name, int files_with_this_name)
{
    std::snprintf(try_name, sizeof try_name, "%s.p%02d", pc_name, files_with_this_name);
    return try_name;
}

}  // namespace tapegrab
