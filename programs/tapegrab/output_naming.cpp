#include "tapegrab/output_naming.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "common/open_file.hpp"
#include "turbotape/containers/p00_naming.hpp"

namespace tapegrab {

namespace {

constexpr std::size_t name_answer_size = 8;  // longer answers are cut to their first 8 characters

// Reads and drops standard input up to the next newline or the end of the input.
void drop_rest_of_line(const volatile std::sig_atomic_t& interrupted)
{
    int c;
    do c = read_answer_char(interrupted);
    while (c != '\n' && c != EOF);
}

}  // namespace

turbotape::io::Descriptor create_new_file(const std::string& name)
{
    return turbotape::io::Descriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

int read_answer_char(const volatile std::sig_atomic_t& interrupted)
{
    for (;;) {
        // Ctrl-C ends the run; the answer waited for counts as the end of the input.
        if (interrupted) return EOF;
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

OutputFile ask_prg_name(const volatile std::sig_atomic_t& interrupted)
{
    OutputFile out;
    for (;;) {
        std::printf("Enter new name (without the extension .prg, enter an empty\n"
                    "string if you want to skip this file):");
        std::fflush(stdout);
        // At most 8 characters of the line, its newline included if it comes within them.
        std::string answer;
        while (answer.size() < name_answer_size) {
            int c = read_answer_char(interrupted);
            if (c == EOF) break;
            answer.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        // The count read decides whether the line goes on, even when a zero byte cuts the name short.
        if (answer.size() == name_answer_size && answer.back() != '\n') drop_rest_of_line(interrupted);
        answer.resize(std::strlen(answer.c_str()));
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        if (answer.empty()) return out;
        out.name = answer + ".prg";
        out.file = create_new_file(out.name);
        if (out.file.is_open()) return out;

        std::printf("File %s exists. Overwrite, Rename, Skip? [S] ", out.name.c_str());
        std::fflush(stdout);
        int choice = read_answer_char(interrupted);
        if (choice != '\n' && choice != EOF) drop_rest_of_line(interrupted);
        if (choice == 'o' || choice == 'O') {
            // A FIFO without a reader fails at once instead of waiting for one.
            out.file = programs::open_without_waiting(out.name.c_str(), O_WRONLY | O_TRUNC);
            if (out.file.is_open()) return out;
            std::printf("File %s cannot be created\n", out.name.c_str());
        } else if (choice != 'r' && choice != 'R') {
            return out;
        }
    }
}

bool is_terminal(const std::string& name)
{
    turbotape::io::Descriptor file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return file.is_open() && ::isatty(file.get());
}

OutputFile choose_p00_file(const turbotape::C64Name& c64_name)
{
    const std::string base = turbotape::containers::p00_base_name(c64_name, is_terminal);
    OutputFile out;
    for (int number = 0; number < turbotape::containers::p00_numbers; ++number) {
        out.name = turbotape::containers::p00_file_name(base, number);
        out.file = create_new_file(out.name);
        if (out.file.is_open()) return out;
        std::printf("File %s exists or cannot be created\n", out.name.c_str());
    }
    std::printf("Could not write this file. The maximum file count has\nbeen reached.\n");
    return out;
}

}  // namespace tapegrab
