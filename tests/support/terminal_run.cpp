/*
 * Runs a program in a forked child whose standard output and error are the slave side of a
 * pseudo-terminal, while the parent collects from the master side what it shows. The child sets
 * the terminal up before it starts the program, so no output meets the default mode. The parent
 * reads until the slave is closed or a minute passes without output, then reaps the child and
 * returns text and status together.
 */
#include "terminal_run.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace test_support {

std::pair<std::string, int> run_on_terminal(const std::string& program, const std::filesystem::path& dir,
                                            const std::vector<std::string>& args)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {"no pseudo-terminal", -1};
    const std::string slave_name = ::ptsname(master);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        const int null = ::open("/dev/null", O_RDONLY);
        if (slave < 0 || null < 0) ::_exit(126);
        termios mode;
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
        ::dup2(null, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(master);
        // Comes before execv, so a relative program path is looked up from dir. Status 126 means
        // the set-up failed, 127 that execv did.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::string shown;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 60000) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program has closed its side
        shown.append(buffer, std::size_t(n));
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::close(master);
    return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace test_support
