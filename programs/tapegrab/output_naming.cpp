#include "tapegrab/output_naming.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_checks.hpp"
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

// True when something (a file, a folder, a link, even one leading nowhere) has this name.
bool name_exists(const std::string& name)
{
    struct stat status;
    return ::lstat(name.c_str(), &status) == 0;
}

ChosenOutput opened(std::string name, StagedFile file)
{
    return {ChosenOutput::Outcome::file, std::move(name), std::move(file)};
}

}  // namespace

int read_answer_char(const volatile std::sig_atomic_t& interrupted)
{
    for (;;) {
        // A stop signal ends the run; the answer waited for counts as the end of the input.
        if (interrupted) return EOF;
        // The wait is short so that a signal coming just before it is noticed soon.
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

bool is_terminal(const std::string& name)
{
    turbotape::io::Descriptor file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return file.is_open() && ::isatty(file.get());
}

OutputNaming::OutputNaming(Transcript& transcript, std::string folder, int recording,
                           const volatile std::sig_atomic_t& interrupted)
    : transcript_(transcript), folder_(std::move(folder)), recording_(recording), interrupted_(interrupted)
{
}

std::string OutputNaming::in_folder(const std::string& name) const
{
    if (folder_.empty() || name.starts_with('/')) return name;
    return folder_.ends_with('/') ? folder_ + name : folder_ + "/" + name;
}

ChosenOutput OutputNaming::ask_prg_name(const char* extension)
{
    for (;;) {
        transcript_.print("Enter new name (without the extension .%s, enter an empty\n"
                          "string if you want to skip this file):",
                          extension);
        std::fflush(stdout);
        // At most 8 characters of the line, its newline included if it comes within them.
        std::string answer;
        while (answer.size() < name_answer_size) {
            int c = read_answer_char(interrupted_);
            if (c == EOF) break;
            answer.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        // The count read decides whether the line goes on, even when a zero byte cuts the name short.
        if (answer.size() == name_answer_size && answer.back() != '\n') drop_rest_of_line(interrupted_);
        answer.resize(std::strlen(answer.c_str()));
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        if (answer.empty()) return {};
        const std::string name = in_folder(answer + "." + extension);
        if (!name_exists(name)) {
            bool taken = false;
            auto created = StagedFile::create_new(name, taken);
            if (created) return opened(name, std::move(*created));
            if (!taken) {
                transcript_.problem("File %s cannot be created: %s\n", name.c_str(), created.error().detail.c_str());
                continue;
            }
        }

        transcript_.print("File %s exists. Overwrite, Rename, Skip? [S] ", name.c_str());
        std::fflush(stdout);
        int choice = read_answer_char(interrupted_);
        if (choice != '\n' && choice != EOF) drop_rest_of_line(interrupted_);
        if (choice == 'o' || choice == 'O') {
            // Replacing the recording would destroy it while it is read.
            if (programs::is_same_file(name, recording_)) {
                transcript_.problem("%s is also an input file\n", name.c_str());
                continue;
            }
            auto replacing = StagedFile::create_replacing(name);
            if (replacing) return opened(name, std::move(*replacing));
            transcript_.problem("File %s cannot be created\n", name.c_str());
        } else if (choice != 'r' && choice != 'R') {
            return {};
        }
    }
}

std::string OutputNaming::base_name(const turbotape::C64Name& c64_name) const
{
    // The device check looks where the file is to go.
    return turbotape::containers::p00_base_name(
        c64_name, [this](const std::string& name) { return is_terminal(in_folder(name)); });
}

template <class NameOf>
ChosenOutput OutputNaming::first_free(int count, const NameOf& name_of, const char* exists_message)
{
    for (int number = 0; number < count; ++number) {
        const std::string name = in_folder(name_of(number));
        bool taken = name_exists(name);
        if (!taken) {
            auto created = StagedFile::create_new(name, taken);
            if (created) return opened(name, std::move(*created));
            if (!taken) {
                // The folder takes no file: one message, and the file is not written.
                transcript_.problem("File %s cannot be created: %s\n", name.c_str(), created.error().detail.c_str());
                return {ChosenOutput::Outcome::failed, name, {}};
            }
        }
        if (exists_message) transcript_.print(exists_message, name.c_str());
    }
    transcript_.problem("Could not write this file. The maximum file count has\nbeen reached.\n");
    return {};
}

ChosenOutput OutputNaming::p00_file(const turbotape::C64Name& c64_name, char letter)
{
    const std::string base = base_name(c64_name);
    return first_free(
        turbotape::containers::p00_numbers,
        [&](int number) {
            // The S00 names differ from the P00 ones in the extension's letter only.
            std::string name = turbotape::containers::p00_file_name(base, number);
            name[name.size() - 3] = letter;
            return name;
        },
        "File %s exists or cannot be created\n");
}

ChosenOutput OutputNaming::prg_file(const turbotape::C64Name& c64_name, const char* extension)
{
    const std::string base = base_name(c64_name);
    const std::string dot_extension = std::string(".") + extension;
    return first_free(
        prg_numbers + 1,
        [&](int number) { return number == 0 ? base + dot_extension : base + "-" + std::to_string(number) + dot_extension; },
        nullptr);
}

}  // namespace tapegrab
