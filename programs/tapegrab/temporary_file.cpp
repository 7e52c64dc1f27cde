#include "tapegrab/temporary_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tapegrab {

namespace {

// TEMP counts when it names an existing directory; otherwise the system's directory is used.
std::string temporary_directory(const char* temp)
{
    struct stat status;
    if (temp && *temp && ::stat(temp, &status) == 0 && S_ISDIR(status.st_mode)) return temp;
    return P_tmpdir;
}

}  // namespace

int create_temporary_file(Transcript& transcript, std::string& temporary_file_name)
{
    const char* temp = std::getenv("TEMP");
    const std::string pattern = temporary_directory(temp) + "/tgXXXXXX";

    // mkostemp picks the name and creates the file exclusively in one step, so no other process
    // can slip a file or a link in between.
    temporary_file_name = pattern;
    int fd = ::mkostemp(temporary_file_name.data(), O_CLOEXEC);
    if (fd < 0) {
        temporary_file_name.clear();
        transcript.print("%s\n", pattern.c_str());
        transcript.problem("Could not create temporary file in %s directory\n", temp ? temp : "(null)");
        return -1;
    }
    return fd;
}

}  // namespace tapegrab
