// What every fuzz target shares: a private scratch folder, quiet standard streams, hard failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The process's own empty folder under TMPDIR (or the system's), made on first use, removed at exit.
const std::string& scratch_dir();

// scratch_dir() + "/" + name.
std::string scratch_path(const std::string& name);

// Creates (or replaces) the named scratch file with the bytes given; aborts when that fails.
void write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// Names of the files now in the scratch folder, sorted.
std::vector<std::string> scratch_files();

// Removes every file of the scratch folder.
void clear_scratch();

// Standard input from /dev/null, standard output to /dev/null; standard error stays for libFuzzer.
void silence_standard_streams();

// Reports a broken property on standard error and aborts, which libFuzzer records as a crash.
[[noreturn]] void fail(const std::string& what);

}  // namespace fuzz
