/*
 * Drives the command-line tools from end to end: seeded programs go through tapecast into samples,
 * and a recording that the caller has put in a directory goes through tapescan and tapegrab back
 * into programs. The steps hand over their data as files in a temporary directory, so round_trip
 * needs the recording there first and leaves its TAP file for grab_programs to read. Failures come
 * back as text, and an empty string means success.
 */
#include "scan_runs.hpp"

#include <algorithm>
#include <random>

namespace scan_test {

namespace fs = std::filesystem;
using test_support::run_program;

namespace {

// Bytes in front of the program data in each file tapegrab -p writes; they are cut off before
// comparing.
constexpr std::size_t p00_header_size = 26;

}  // namespace

std::vector<std::string> random_programs(const std::vector<std::size_t>& sizes, unsigned seed)
{
    // The standard fixes this generator's output, so a seed gives the same programs on every
    // platform.
    std::mt19937 generator(seed);
    std::vector<std::string> programs;
    for (std::size_t size : sizes) {
        // The start address 0x0801, low byte first, comes on top of the size: size 1 makes a
        // 3-byte program.
        std::string program = {'\x01', '\x08'};
        for (std::size_t i = 0; i < size; ++i) program.push_back(static_cast<char>(generator() & 0xFF));
        programs.push_back(program);
    }
    return programs;
}

Signal record(const std::vector<std::string>& programs, const std::vector<std::string>& extra_args)
{
    test_support::TempDir dir;
    std::vector<std::string> args = extra_args;
    args.insert(args.end(), {"-o", "clean.wav"});
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::string name = "p" + std::to_string(i) + ".prg";
        test_support::write_file(dir / name, programs[i]);
        args.push_back(name);
    }
    test_support::RunOptions options;
    options.dir = dir.path();
    const auto result = run_program(TAPECAST_PATH, args, options);
    // An empty signal stands for a failed run, so callers check samples before using them.
    if (result.status != 0) return {};
    return from_wav8(test_support::read_file(dir / "clean.wav"));
}

std::string round_trip(const test_support::TempDir& dir, const std::string& recording,
                       const std::vector<std::string>& programs, const std::vector<std::string>& args,
                       const std::vector<std::string>& grab_args)
{
    test_support::RunOptions options;
    options.dir = dir.path();
    // Only a guard against a hang: a recording whose level pumps 40 times a second costs the click
    // bridge many fits, and its scan takes a minute and more under the sanitizers.
    options.timeout_seconds = 600;
    std::vector<std::string> scan_args = args;
    scan_args.push_back(recording);
    const auto scanned = run_program(TAPESCAN_PATH, scan_args, options);
    if (scanned.status != 0) return "tapescan: status " + std::to_string(scanned.status) + ": " + scanned.err;
    // "rec.wav" becomes "rec.tap", without any directory part, since the name is looked up in dir.
    const std::string tap = fs::path(recording).filename().replace_extension(".tap").string();
    return grab_programs(dir, tap, programs, grab_args);
}

std::string grab_programs(const test_support::TempDir& dir, const std::string& input,
                          const std::vector<std::string>& programs, const std::vector<std::string>& grab_args)
{
    test_support::RunOptions options;
    options.dir = dir.path();
    std::vector<std::string> grab = grab_args;
    grab.insert(grab.end(), {"-p", input});
    const auto grabbed = run_program(TAPEGRAB_PATH, grab, options);

    std::vector<std::string> decoded;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string extension = entry.path().extension().string();
        // Takes extensions such as .prg or .P00 but not .tap; input is left out whatever its
        // extension.
        if (extension.size() == 4 && (extension[1] == 'p' || extension[1] == 'P') && entry.path().filename() != input) {
            std::string file = test_support::read_file(entry.path());
            // A file shorter than the header counts as an empty program, so it still spoils the
            // comparison.
            decoded.push_back(file.size() >= p00_header_size ? file.substr(p00_header_size) : std::string());
            // Removed so that a later call on the same directory doesn't count it again.
            fs::remove(entry.path());
        }
    }
    std::vector<std::string> expected = programs;
    // Directory order is unspecified, so both sides are sorted; a missing, extra or repeated
    // program still makes them differ.
    std::sort(decoded.begin(), decoded.end());
    std::sort(expected.begin(), expected.end());
    if (grabbed.status != 0 || decoded != expected) {
        std::size_t equal = 0;
        // Only for the message: counts decoded files equal to some expected program.
        for (const auto& p : decoded) equal += std::count(expected.begin(), expected.end(), p) ? 1 : 0;
        return "tapegrab: status " + std::to_string(grabbed.status) + ", " + std::to_string(equal) + " of " +
               std::to_string(expected.size()) + " programs back\n" + grabbed.out.substr(grabbed.out.size() > 600 ? grabbed.out.size() - 600 : 0);
    }
    return {};
}

}  // namespace scan_test
