// C64 names with control characters: escaped when standard output is a terminal, byte for byte
// when it is not.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using namespace e2e;

// Runs tapegrab in dir with standard output and error on a pseudo-terminal (raw, so that line ends
// stay as written) and standard input at its end; what the terminal showed, and the status.
std::pair<std::string, int> run_on_terminal(const test_support::TempDir& dir, const std::vector<std::string>& args)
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
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(TAPEGRAB_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TAPEGRAB_PATH, argv.data());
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

TEST(Terminal, ControlCharactersInNamesAreEscapedOnATerminalOnly)
{
    test_support::TempDir dir;
    // Return, reverse on, clear screen, delete, and a printable byte above 159.
    const std::string raw = "A\x0D\x12\x93\x7F\xC1Z";
    test_support::TurboFile f = test_support::make_file(raw, 2049, {1, 2, 3});
    test_support::write_file(dir / "rec.tap", test_support::tap_recording({f}));
    const std::string padding(16 - raw.size(), ' ');

    const auto [shown, status] = run_on_terminal(dir, {"rec.tap"});
    ASSERT_EQ(status, 0) << shown;
    const std::string escaped = "A\\x0D\\x12\\x93\\x7F\xC1Z" + padding;
    EXPECT_NE(shown.find("Found " + escaped + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Skipping " + escaped + "\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x93'), std::string::npos);

    // Into a pipe the bytes go as they are, so that a transcript stays byte for byte.
    auto piped = grab(dir, {"rec.tap"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, search("rec.tap") + found(raw, 2049, 2052) + prompt + "Skipping " + raw + padding + "\n" +
                             search("rec.tap") + summary("rec.tap", 0, 0, 1));
}

}  // namespace
