/*
 * Asks on the console for the name of the PRG file to write and leaves the outcome in shared
 * globals. A free name stays in try_name with no file opened, an accepted overwrite also puts the
 * open descriptor in uscita, and giving up sets skip_this.
 */
#include "tapegrab/prg_naming.hpp"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "tapegrab/globals.hpp"
#include "tapegrab/output_files.hpp"

namespace tapegrab {

namespace {

constexpr int name_answer_size = 8;  // longer answers are cut to their first 8 characters

}  // namespace

void clean_stdin()
{
    int c;
    do c = std::getchar();
    while (c != '\n' && c != EOF);
}

void manual_rename()
{
    for (;;) {
        std::printf("Enter new name (without the extension .prg, enter an empty\n"
                    "string if you want to skip this file):");
        std::fflush(stdout);
        if (!std::fgets(try_name, name_answer_size + 1, stdin)) try_name[0] = '\0';
        std::size_t len = std::strlen(try_name);
        // A full buffer without a newline means the rest of the line is still unread; left there,
        // it would answer the next prompt.
        if (len == name_answer_size && try_name[len - 1] != '\n') clean_stdin();
        if (len > 0 && try_name[len - 1] == '\n') try_name[--len] = '\0';
        if (len == 0) {
            skip_this = 1;
            return;
        }
        std::strcat(try_name, ".prg");
        if (file_exists(try_name) == 0) return;

        std::printf("File %s exists. Overwrite, Rename, Skip? [S] ", try_name);
        std::fflush(stdout);
        int answer = std::getchar();
        // If the answer was the newline itself, the line is used up and cleaning would wait for
        // another.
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
