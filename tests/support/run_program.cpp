#include "run_program.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// True once the child has installed a handler for signal, so that a signal sent on a slow or busy
// machine cannot arrive before it and end the child instead.
bool catches(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return true;  // without /proc, send it as soon as it is due
}

// True while the child sleeps in a write to its standard output.
bool sleeps_writing_output(pid_t pid)
{
    // While a task sleeps in a system call this file names the call and its arguments; otherwise it
    // says "running" (or gives -1 outside a call).
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    if (!call && !std::filesystem::exists("/proc/self/syscall"))
        throw std::runtime_error("cannot tell where the program waits: no /proc/<pid>/syscall");
    long number = -1;
    std::string descriptor;
    if (!(call >> number >> descriptor)) return false;
    return number == SYS_write && std::stoul(descriptor, nullptr, 16) == 1;
}

// True once the child is held at a write to the pipe whose read end is out_fd: it sleeps in a write
// to standard output, and the pipe holds more than its capacity less PIPE_BUF bytes, so no page of
// it is free and nothing lets the write go on until the test reads (stdio writes whole blocks of
// PIPE_BUF bytes, and a pipe takes such a block only into a page of its own).
bool held_at_output(pid_t pid, int out_fd)
{
    int held = 0;
    const int capacity = fcntl(out_fd, F_GETPIPE_SZ);
    if (capacity < 0 || ioctl(out_fd, FIONREAD, &held) != 0) throw std::runtime_error("cannot measure the pipe");
    return held + PIPE_BUF > capacity && sleeps_writing_output(pid);
}

// True once the child has ended (it is left to be reaped).
bool has_ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    if (options.output_pipe_size > 0 && fcntl(out_pipe[1], F_SETPIPE_SZ, options.output_pipe_size) < 0)
        throw std::runtime_error("cannot size the output pipe");

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
        for (const auto& name : options.unset_env) unsetenv(name.c_str());
        for (const auto& setting : options.env) putenv(strdup(setting.c_str()));
        if (options.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);

    RunResult result;
    const std::vector<RunStep>& steps = options.steps;
    std::size_t next_step = 0;
    std::size_t search_from = 0;  // where the next step's text may start in result.out
    // Standard input: the input, then each step's answer once that step is taken.
    std::string to_write = options.input;
    std::size_t written = 0;
    auto answers_to_come = [&] {
        for (std::size_t i = next_step; i < steps.size(); ++i)
            if (!steps[i].answer.empty()) return true;
        return false;
    };
    int in_fd = in_pipe[1];
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    auto close_input_when_done = [&] {
        if (in_fd >= 0 && written == to_write.size() && !options.hold_stdin_open && !answers_to_come())
            close(in_fd), in_fd = -1;
    };
    close_input_when_done();

    // Whether the current step's conditions before stall_output are met (its text found, its input taken).
    std::size_t match_end = 0;
    auto reached = [&](const RunStep& step) {
        if (!step.wait_for_output.empty()) {
            std::size_t at = result.out.find(step.wait_for_output, search_from);
            if (at == std::string::npos) return false;
            match_end = at + step.wait_for_output.size();
        } else {
            match_end = search_from;
        }
        return !step.wait_for_input_taken || written >= options.input.size();
    };

    auto start = std::chrono::steady_clock::now();
    int open_outputs = 2;
    while (open_outputs > 0) {
        const bool stalling = next_step < steps.size() && steps[next_step].stall_output && reached(steps[next_step]);
        pollfd fds[3] = {{stalling ? -1 : out_pipe[0], POLLIN, 0},
                         {err_pipe[0], POLLIN, 0},
                         {written < to_write.size() ? in_fd : -1, POLLOUT, 0}};
        // While the output stalls, nothing the child does shows in the pipes: look again soon.
        poll(fds, 3, stalling ? 1 : 50);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) (i == 0 ? result.out : result.err).append(buf, std::size_t(n));
                else if (n == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
                    --open_outputs;
                }
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_fd, to_write.data() + written, to_write.size() - written);
            if (n > 0) written += std::size_t(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) close(in_fd), in_fd = -1;
            else close_input_when_done();
        }

        while (next_step < steps.size()) {
            const RunStep& step = steps[next_step];
            if (!reached(step)) break;
            if (step.stall_output && has_ended(pid)) {
                // It ended without being held at a write: neither this step nor a later one comes.
                next_step = steps.size();
                close_input_when_done();
                break;
            }
            if (step.stall_output && !held_at_output(pid, out_pipe[0])) break;
            if (step.signal != 0 && !catches(pid, step.signal)) break;
            to_write += step.answer;
            if (step.signal != 0) kill(pid, step.signal);
            search_from = match_end;
            ++next_step;
            ++result.steps_taken;
            close_input_when_done();
        }

        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start).count();
        if (elapsed > options.timeout_seconds * 1000L) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    if (in_fd >= 0) close(in_fd);
    for (int fd : {out_pipe[0], err_pipe[0]}) if (fd >= 0) close(fd);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    result.max_rss_kb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "turbotape-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace test_support
