// Running the built programs on damaged inputs and under limits, and the files they should leave.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/p00.hpp"
#include "turbotape/format/t64.hpp"
#include "run_program.hpp"
#include "turbo_tape_generator.hpp"

namespace faults {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::TurboFile;

// Peak memory a run on any bad input stays under: the decoder's whole-run tables included, but far
// below anything that grows with what a damaged header promises.
constexpr long memory_bound_kb = 16 * 1024;

// Program bytes in which every value occurs, different for every seed.
inline Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * (2 * seed + 1) + seed);
    return b;
}

inline std::string raw_name(const TurboFile& f) { return std::string(f.name.begin(), f.name.end()); }

// The P00 file the decoder writes for f: signature, the name as on tape, two zeros, the .prg.
inline std::string p00_of(const TurboFile& f)
{
    return std::string(turbotape::format::p00::signature.begin(), turbotape::format::p00::signature.end()) + raw_name(f) +
           std::string(2, '\0') + test_support::prg_of(f);
}

// The T64 archive the decoder writes for files, in order, with the default tape name.
inline std::string t64_of(const std::vector<TurboFile>& files)
{
    namespace t64 = turbotape::format::t64;
    auto header = t64::header_template;
    turbotape::format::write_le16(&header[t64::max_entries_offset], static_cast<unsigned>(files.size()));
    turbotape::format::write_le16(&header[t64::used_entries_offset], static_cast<unsigned>(files.size()));
    std::string out(header.begin(), header.end()), data;
    std::size_t offset = t64::header_size + t64::record_size * files.size();
    for (const TurboFile& f : files) {
        unsigned char record[t64::record_size] = {};
        record[t64::entry_type_offset] = 1;
        record[t64::file_type_offset] = 1;
        turbotape::format::write_le16(&record[t64::start_offset], f.start);
        turbotape::format::write_le16(&record[t64::end_offset], f.end);
        turbotape::format::write_le32(&record[t64::data_offset_offset], static_cast<std::uint32_t>(offset + data.size()));
        std::copy(f.name.begin(), f.name.end(), record + t64::name_offset);
        out.append(reinterpret_cast<const char*>(record), sizeof record);
        data += test_support::prg_of(f).substr(2);
    }
    return out + data;
}

// Names in folder, sorted.
inline std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::string summary(const std::string& input, int converted, int checksum_errors, int skipped)
{
    return "End of file " + input + "\nFiles successfully converted: " + std::to_string(converted) +
           "\nFiles converted with checksum errors: " + std::to_string(checksum_errors) +
           "\nSkipped files: " + std::to_string(skipped) + "\n";
}

inline std::string search(const std::string& input) { return "Searching for a Turbo Tape header in " + input + "...\n"; }

// Runs program as run_program does, with SIGPIPE at its default action in the program: the
// harness ignores SIGPIPE in the test process once it has run a program, and a program inherits
// that, as it would from nohup.
inline RunResult run_with_default_sigpipe(const std::string& program, const std::vector<std::string>& args,
                                          const RunOptions& options)
{
    std::signal(SIGPIPE, SIG_DFL);
    return test_support::run_program(program, args, options);
}

// A run in dir whose temporary files go to dir/temp, which the test creates and checks.
inline RunOptions in_folder(const TempDir& dir, const std::string& input = "")
{
    RunOptions options;
    options.dir = dir.path();
    options.input = input;
    options.env = {"TEMP=" + (dir / "temp").string()};
    options.timeout_seconds = 60;
    return options;
}

}  // namespace faults
