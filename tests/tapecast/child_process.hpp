// A program started by a test that keeps talking to it while it runs: the test waits for a text
// on its standard output, answers on its standard input, or starts it with standard descriptors
// closed.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tapecast_test {

class ChildProcess {
public:
    // Starts program with args in dir, its standard input and output pipes held by the test (its
    // standard error goes to /dev/null) and then the descriptors of closed_descriptors closed.
    // The stop signals take their default action in it, whatever the test's own are.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& dir,
                 const std::vector<int>& closed_descriptors = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads standard output until what was read holds text; false when it ended first, or when
    // nothing came for timeout_seconds (the program hangs).
    bool wait_for_output(const std::string& text, int timeout_seconds = 60);

    // Everything read from standard output so far.
    const std::string& output() const { return output_; }

    void write_input(const std::string& text);
    void close_input();
    // Closes the reading end of standard output: the program's next write finds no reader.
    void close_output();

    // Closes standard input, reads standard output to its end and waits: the exit status, or 128
    // plus the number of the signal that ended the program.
    int wait();

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_fd_ = -1;
    std::string output_;
};

}  // namespace tapecast_test
