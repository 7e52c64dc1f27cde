/*
 * Starts a program with pipes on its standard input and output and holds the other ends, so that a
 * test can take turns with it. Output goes through wait_for_output, which adds what it reads to
 * output_; wait() uses it too, to drain the pipe before it reaps the child. A descriptor of -1
 * means closed and a pid_ of -1 means there is no child left to reap, which the later calls and
 * the destructor check.
 */
#include "child_process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tapecast_test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& dir, const std::vector<int>& closed_descriptors)
{
    int in_pipe[2], out_pipe[2];
    if (::pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
    if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    // Writing to a program that has ended must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        // Left open here, in_pipe[1] would keep the program's own standard input from ever ending.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], null}) ::close(fd);
        // After the dup2 calls, so that 0, 1 and 2 can be named too.
        for (int fd : closed_descriptors) ::close(fd);
        // An ignored signal stays ignored across execv, so the SIG_IGN set above would reach the
        // program.
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal_number, SIG_DFL);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    input_ = in_pipe[1];
    output_fd_ = out_pipe[0];
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

bool ChildProcess::wait_for_output(const std::string& text, int timeout_seconds)
{
    // Searches everything read so far, so a text that came before the call is found without
    // reading.
    while (output_.find(text) == std::string::npos) {
        if (output_fd_ < 0) return false;
        pollfd ready{output_fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, timeout_seconds * 1000);
        // The timeout leaves output_fd_ open while the end of the output closes it: wait() tells a
        // hanging program by that.
        if (polled == 0) return false;
        if (polled < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close_output();
            return false;
        }
        output_.append(buffer, std::size_t(n));
    }
    return true;
}

void ChildProcess::write_input(const std::string& text)
{
    std::size_t written = 0;
    while (input_ >= 0 && written < text.size()) {
        const ssize_t n = ::write(input_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += std::size_t(n);
    }
}

void ChildProcess::close_input()
{
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void ChildProcess::close_output()
{
    if (output_fd_ >= 0) ::close(output_fd_);
    output_fd_ = -1;
}

int ChildProcess::wait()
{
    // A program that reads its input to the end can finish now.
    close_input();
    // Reads to the end of the output: a text that no output holds. A program that hangs is killed.
    if (!wait_for_output(std::string(1, '\0') + "the end") && output_fd_ >= 0) {
        ::kill(pid_, SIGKILL);
        close_output();
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tapecast_test
