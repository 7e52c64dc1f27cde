#include "tapegrab/conversion.hpp"

#include <cstdio>

#include "turbotape/containers/p00_naming.hpp"

namespace tapegrab {

namespace {

namespace decode = turbotape::decode;

void print_statistics(const decode::PulseStatistics& statistics)
{
    for (int i = 0; i < 2; ++i) {
        if (statistics.count[i] == 0) return;
        const double count = static_cast<double>(statistics.count[i]);
        const double samples = static_cast<double>(statistics.samples[i]);
        std::printf("Bit %d: count = %llu, avg len = %.2lf (%.1lf us)\n", i,
                    static_cast<unsigned long long>(statistics.count[i]), samples / count,
                    samples * 1000000.0 / 44100 / count);
    }
}

}  // namespace

Conversion::Conversion(std::string input_file, OutputMode mode, T64Output* archive,
                       const volatile std::sig_atomic_t& interrupted)
    : input_file_(std::move(input_file)), mode_(mode), archive_(archive), interrupted_(interrupted)
{
}

void Conversion::searching() { std::printf("Searching for a Turbo Tape header in %s...\n", input_file_.c_str()); }

void Conversion::unexpected_pulse_length(const decode::UnexpectedPulse& pulse)
{
    std::printf("Infile pos: %llu, data pos: byte %llu, bit %llu, impulse len %d\n",
                static_cast<unsigned long long>(pulse.file_position),
                static_cast<unsigned long long>(pulse.pulse_number / 8),
                static_cast<unsigned long long>(pulse.pulse_number % 8), pulse.length);
}

turbotape::io::BufferedWriter* Conversion::file_found(const decode::FoundFile& file)
{
    const std::string c64_name = file.header.name.text();
    const unsigned start = file.header.addresses.start(), end = decode::tape_end_address(file.header);
    std::printf("Found %s\n", c64_name.c_str());
    std::printf("Start address: %u (hex %04x)\n", start, start);
    std::printf("End address: %u (hex %04x)\n", end, end);

    if (mode_ == OutputMode::t64) {
        std::printf("Converting %s\n", c64_name.c_str());
        writing_ = &archive_->collection().begin_file();
        return writing_;
    }
    output_ = mode_ == OutputMode::prg ? ask_prg_name(interrupted_) : choose_p00_file(file.header.name);
    if (output_.skipped()) {
        std::printf("Skipping %s\n", c64_name.c_str());
        ++run_.skipped_files;
        return nullptr;
    }
    // Each file's bytes go out through one buffer, flushed when its data end.
    sink_.emplace(output_.file.get());
    writer_.emplace(*sink_);
    std::printf("Writing file %s...\n", output_.name.c_str());
    if (mode_ == OutputMode::p00) writer_->write(turbotape::containers::p00_header(file.header.name));
    writer_->put(file.header.addresses.start_low);
    writer_->put(file.header.addresses.start_high);
    writing_ = &*writer_;
    return writing_;
}

bool Conversion::file_read(const decode::FoundFile& file, const decode::FileEnd& end)
{
    const bool t64 = mode_ == OutputMode::t64;
    const std::string shown_name = t64 ? file.header.name.text() : output_.name;
    bool written = !writing_->failed();
    if (!written) std::printf("Could not write file %s\n", shown_name.c_str());
    print_statistics(end.statistics);
    if (!t64 && !output_.file.reset() && written) {
        written = false;
        std::printf("Could not write file %s\n", shown_name.c_str());
    }

    const bool broken = end.verdict == decode::Verdict::cut_off;
    if (broken) {
        run_.broken_file = true;
        run_.broken_file_name = output_.name;
        std::printf("The WAV file ended unexpectedly\n");
    } else if (!written) {
        // The tape was read but the file on disk is incomplete: it does not count as converted.
        if (!t64) ++run_.skipped_files;
    } else if (end.verdict == decode::Verdict::complete) {
        std::printf("Successful\n");
        ++run_.converted_files;
    } else {
        std::printf("Checksum error!\n");
        ++run_.checksum_errors;
    }
    if (!written) run_.write_failed = true;
    bool go_on = true;
    if (t64) {
        if (!archive_->collection().end_file(file.header, end.verdict)) ++run_.skipped_files;
        else go_on = !archive_->collection().full();
    }
    std::printf("\n");
    return go_on;
}

void print_summary(const RunResult& run, const std::string& input_file, OutputMode mode)
{
    std::printf("End of file %s\n", input_file.c_str());
    std::printf("Files successfully converted: %d\n", run.converted_files);
    std::printf("Files converted with checksum errors: %d\n", run.checksum_errors);
    std::printf("Skipped files: %d\n", run.skipped_files);
    if (run.broken_file && mode != OutputMode::t64) std::printf("The file %s is broken\n", run.broken_file_name.c_str());
}

}  // namespace tapegrab
