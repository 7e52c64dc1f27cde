// Running the built programs from end-to-end tests, and scratch folders for their files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
    int status = -1;     // exit status, or 128 + signal number
    bool timed_out = false;
    std::string out;     // everything written to standard output
    std::string err;     // everything written to standard error
    long max_rss_kb = -1;  // the child's peak resident set in KB (wait4); counts the pages it shared
                           // with the test until exec, so it is an upper bound
};

struct RunOptions {
    std::string input;                       // fed to standard input, which then ends
    std::filesystem::path dir;               // working folder; empty = the current one
    std::vector<std::string> env;            // extra NAME=value settings
    std::vector<std::string> unset_env;      // names removed from the environment
    int timeout_seconds = 120;               // the child is killed after this
    long file_size_limit = -1;               // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; -1 = none
    int interrupt_after_ms = -1;             // send SIGINT after this many milliseconds (and once the
                                             // child catches it); -1 = never
    bool hold_stdin_open = false;            // standard input never ends: a question waits for its answer
};

// Runs program with args, waits for it and returns what it printed and its status.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
inline std::string bytes_of(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

}  // namespace test_support
