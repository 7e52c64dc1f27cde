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
    std::size_t steps_taken = 0;  // RunOptions::steps whose milestone came; the rest never did, as the
                                  // program ended (or timed out) first
};

// A milestone of a run and what the test does there, so that it acts at a known moment of the run
// instead of after a delay. The conditions are waited for in the order listed, then the actions are
// taken in that order.
struct RunStep {
    std::string wait_for_output{};      // standard output shows this text, after the previous step's match
    bool wait_for_input_taken = false;  // every byte of RunOptions::input has gone into the pipe
    bool stall_output = false;          // then standard output is no longer read until the pipe is full
                                        // and the program sleeps in a write to it: it stays at that
                                        // write until the run reads on, after this step's actions
    std::string answer{};               // then written to standard input
    int signal = 0;                     // then sent, once the program catches it (0: none)
};

struct RunOptions {
    std::string input;                       // fed to standard input, which then ends (after the answers)
    std::filesystem::path dir;               // working folder; empty = the current one
    std::vector<std::string> env;            // extra NAME=value settings
    std::vector<std::string> unset_env;      // names removed from the environment
    int timeout_seconds = 120;               // the child is killed after this
    long file_size_limit = -1;               // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; -1 = none
    std::vector<RunStep> steps;              // taken in order, each once its milestone has come
    int output_pipe_size = 0;                // capacity of standard output's pipe in bytes (at least a
                                             // page); 0 = the system's default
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
