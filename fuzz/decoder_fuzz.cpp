// The decoder on an arbitrary recording: the WAV/TAP check, the pulse classifiers and the whole
// conversion loop in T64 mode, run in a scratch folder with standard input empty.
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/t64.hpp"
#include "turbotape/format/wav.hpp"
#include "fuzz/scratch.hpp"
#include "tapegrab/conversion.hpp"
#include "tapegrab/globals.hpp"
#include "tapegrab/pulses.hpp"
#include "tapegrab/recording_input.hpp"
#include "tapegrab/t64_output.hpp"

namespace {

constexpr const char* input_name = "input.rec";
constexpr const char* archive_name = "archive.t64";
constexpr off_t tap_pulses_offset = 20;
// The RIFF size field (offsets 4 to 7) is never read by the decoder; its lowest bit picks -i.
constexpr std::size_t inverted_flag_offset = 4;

// A one-sample recording of 255 that brings the WAV classifier's remembered samples back to
// their starting values: the call that meets the end of it shifts 255 into both.
turbotape::io::Descriptor primer;

void reset_wav_classifier()
{
    using namespace tapegrab;
    if (::lseek(primer.get(), 0, SEEK_SET) != 0) fuzz::fail("cannot rewind the primer recording");
    ingresso = primer.get();
    inverted_waveform = 0;
    writing = 0;
    end_of_file = 0;
    init_buffering();
    while (!end_of_file) bit();
}

// Resets the run state that a fresh tapegrab process starts with.
void reset_run_state(bool inverted)
{
    using namespace tapegrab;
    reset_wav_classifier();
    end_of_file = 0;
    inverted_waveform = inverted ? 1 : 0;
    p00 = 0;
    writing = 0;
    ingresso = -1;
    uscita = -1;
    generic_bit = nullptr;
    try_name[0] = 0;
    skip_this = 0;
    init_stats();
}

std::vector<unsigned char> read_whole(const std::string& path)
{
    turbotape::io::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.is_open() || ::fstat(fd.get(), &st) != 0) fuzz::fail("cannot open " + path);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    if (turbotape::io::read_full(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fuzz::fail("cannot read " + path);
    return bytes;
}

// The archive must hold exactly the recorded files: header counts, records, and the data behind them.
void check_archive(int recorded)
{
    namespace t64 = turbotape::format::t64;
    std::vector<unsigned char> archive = read_whole(fuzz::scratch_path(archive_name));
    std::size_t directory_end = t64::header_size + t64::record_size * static_cast<std::size_t>(recorded);
    if (archive.size() < directory_end) fuzz::fail("archive shorter than its directory");
    for (std::size_t i = 0; i < t64::signature_written.size(); ++i)
        if (archive[i] != static_cast<unsigned char>(t64::signature_written[i])) fuzz::fail("archive signature");
    if (turbotape::format::read_le16(&archive[t64::max_entries_offset]) != static_cast<unsigned>(recorded) ||
        turbotape::format::read_le16(&archive[t64::used_entries_offset]) != static_cast<unsigned>(recorded))
        fuzz::fail("archive entry counts differ from the files recorded");
    std::size_t data_end = directory_end;
    for (int k = 1; k <= recorded; ++k) {
        const unsigned char* record = &archive[t64::record_position(static_cast<std::size_t>(k))];
        if (record[t64::entry_type_offset] != 1 || record[t64::file_type_offset] != 1)
            fuzz::fail("archive record not marked as used");
        if (turbotape::format::read_le32(&record[t64::data_offset_offset]) != data_end)
            fuzz::fail("archive data offset does not follow the previous file");
        unsigned start = turbotape::format::read_le16(&record[t64::start_offset]);
        unsigned end = turbotape::format::read_le16(&record[t64::end_offset]);
        if (end > start) data_end += end - start;
    }
    if (archive.size() != data_end) fuzz::fail("archive length differs from header, directory and data");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silence_standard_streams();
    // The temporary data file of T64 mode goes into the scratch folder too.
    ::setenv("TEMP", fuzz::scratch_dir().c_str(), 1);
    const std::uint8_t loud = 255;
    fuzz::write_scratch_file("primer.wav", &loud, 1);
    primer.reset(::open(fuzz::scratch_path("primer.wav").c_str(), O_RDONLY | O_CLOEXEC));
    if (!primer.is_open()) fuzz::fail("cannot open the primer recording");
    ::unlink(fuzz::scratch_path("primer.wav").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tapegrab;
    bool inverted = size > inverted_flag_offset && (data[inverted_flag_offset] & 1);
    reset_run_state(inverted);
    fuzz::write_scratch_file(input_name, data, size);

    turbotape::io::Descriptor input(::open(fuzz::scratch_path(input_name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.is_open()) fuzz::fail("cannot open the recording");
    ingresso = input.get();

    off_t first_pulse;
    switch (check_if_valid(ingresso)) {
    case 1:
        first_pulse = static_cast<off_t>(turbotape::format::wav::header_size);
        generic_bit = bit;
        break;
    case 3:
        first_pulse = tap_pulses_offset;
        generic_bit = tap_bit;
        break;
    default:  // not a recording, or a WAV file of another format: the decoder stops here
        fuzz::clear_scratch();
        return 0;
    }
    if (::lseek(ingresso, first_pulse, SEEK_SET) != first_pulse) fuzz::fail("cannot position the recording");

    std::string t64_name = fuzz::scratch_path(archive_name);
    if (t64_prepare(t64_name, ingresso) != 0) fuzz::fail("cannot prepare the T64 archive");
    if (t64_name != fuzz::scratch_path(archive_name)) fuzz::fail("archive name changed although it ends in .t64");
    init_buffering();

    RunResult result = convert_recording(input, input_name, OutputMode::t64, nullptr);

    if (ingresso != -1 || input.is_open()) fuzz::fail("input still open after the run");
    if (uscita != -1) fuzz::fail("temporary file still open after the run");
    if (result.archive_failed || result.write_failed) fuzz::fail("writing into the scratch folder failed");
    int recorded = result.converted_files + result.checksum_errors;
    if (result.skipped_files != (result.broken_file ? 1 : 0))
        fuzz::fail("only the broken last file may be skipped in T64 mode");

    // Left behind: the recording, and the archive exactly when a file was recorded.
    std::vector<std::string> expected = {input_name};
    if (recorded > 0) expected.insert(expected.begin(), archive_name);
    if (fuzz::scratch_files() != expected) fuzz::fail("unexpected files in the scratch folder after the run");
    if (recorded > 0) check_archive(recorded);

    fuzz::clear_scratch();
    return 0;
}
