#include "tapegrab/prg_naming.hpp"

#include <cstdio>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "tapegrab/globals.hpp"
#include "tapegrab/output_files.hpp"

namespace tapegrab {

namespace {

constexpr int name_answer_size = 8;  // longer answers are cut to their first 8 characters

}  // namespace

int read_answer_char()
{
    for (;;) {
        // Ctrl-C ends the run; the answer waited for counts as the end of the input.
        if (end_of_file) return EOF;
        // The wait is short so that an interrupt coming just before it is noticed soon.
        pollfd answer{0, POLLIN, 0};
        int ready = ::poll(&answer, 1, 100);
        if (ready < 0 && errno != EINTR) return EOF;
        if (ready <= 0) continue;
        unsigned char c;
        ssize_t n = ::read(0, &c, 1);
        if (n == 1) return c;
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) return EOF;
    }
}

void clean_stdin()
{
    int c;
    do c = read_answer_char();
    while (c != '\n' && c != EOF);
}

void manual_rename()
{
    for (;;) {
        std::printf("Enter new name (without the extension .prg, enter an empty\n"
                    "string if you want to skip this file):");
        std::fflush(stdout);
        // At most 8 characters of the line, its newline included if it comes within them.
        std::size_t len = 0;
        while (len < name_answer_size) {
            int c = read_answer_char();
            if (c == EOF) break;
            try_name[len++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        // The count read decides whether the line goes on, even when a zero byte cuts the name short.
        if (len == name_answer_size && try_name[len - 1] != '\n') clean_stdin();
        try_name[len] = '\0';
        len = std::strlen(try_name);
        if (len > 0 && try_name[len - 1] == '\n') try_name[--len] = '\0';
        if (len == 0) {
            skip_this = 1;
            return;
        }
        std::strcat(try_name, ".prg");
        if (file_exists(try_name) == 0) return;

        std::printf("File %s exists. Overwrite, Rename, Skip? [S] ", try_name);
        std::fflush(stdout);
        int answer = read_answer_char();
        if (answer != '\n' && answer != EOF) clean_stdin();
        if (answer == 'o' || answer == 'O') {
            int fd = ::open(try_name, O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd >= 0) {
                uscita = fd;
                return;
            }
            std::printf("File %s cannot be created\n", try_name);
        } else if (answer != 'r' && answer != 'R') {
            skip_this = 1;
            return;
        }
    }
}

}  // namespace tapegrab
