#include "tapegrab/conversion.hpp"

#include <cstdio>
#include <optional>

#include "tapegrab/output_naming.hpp"
#include "turbotape/containers/p00_naming.hpp"
#include "turbotape/io/byte_sink.hpp"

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

RunResult convert_recording(decode::BlockDecoder& decoder, const std::string& input_file, OutputMode mode,
                            T64Output* archive, const volatile std::sig_atomic_t& interrupted,
                            std::string& broken_file_name)
{
    RunResult run;
    for (;;) {
        std::printf("Searching for a Turbo Tape header in %s...\n", input_file.c_str());
        const std::optional<turbotape::FileHeader> header = decoder.next_file();
        if (!header) break;

        const std::string c64_name = header->name.text();
        const unsigned start = header->addresses.start(), end = header->addresses.end();
        std::printf("Found %s\n", c64_name.c_str());
        std::printf("Start address: %u (hex %04x)\n", start, start);
        std::printf("End address: %u (hex %04x)\n", end, end);

        OutputFile output;
        if (mode == OutputMode::prg) output = ask_prg_name(interrupted);
        else if (mode == OutputMode::p00) output = choose_p00_file(header->name);
        if (mode != OutputMode::t64 && output.skipped()) {
            std::printf("Skipping %s\n", c64_name.c_str());
            decoder.skip_file(*header);
            ++run.skipped_files;
            continue;
        }

        // Each file's bytes go out through one buffer, flushed when its data end.
        std::optional<turbotape::io::DescriptorSink> file_sink;
        if (mode != OutputMode::t64) file_sink.emplace(output.file.get());
        turbotape::io::BufferedWriter out(file_sink ? static_cast<turbotape::io::ByteSink&>(*file_sink)
                                                    : archive->data_sink());
        const std::string& shown_name = mode == OutputMode::t64 ? c64_name : output.name;
        std::uint64_t data_position = 0;
        if (mode == OutputMode::t64) {
            std::printf("Converting %s\n", c64_name.c_str());
            data_position = archive->data_end();
        } else {
            std::printf("Writing file %s...\n", output.name.c_str());
            if (mode == OutputMode::p00) out.write(turbotape::containers::p00_header(header->name));
            out.put(header->addresses.start_low);
            out.put(header->addresses.start_high);
        }

        decoder.read_data(*header, out);
        bool written = !out.failed();
        if (!written) std::printf("Could not write file %s\n", shown_name.c_str());
        print_statistics(decoder.statistics());
        const decode::Verdict verdict = decoder.finish_file();
        if (mode != OutputMode::t64 && !output.file.reset() && written) {
            written = false;
            std::printf("Could not write file %s\n", shown_name.c_str());
        }

        const bool broken = verdict == decode::Verdict::cut_off;
        if (broken) {
            run.broken_file = true;
            broken_file_name = output.name;
            std::printf("The WAV file ended unexpectedly\n");
        } else if (!written) {
            // The tape was read but the file on disk is incomplete: it does not count as converted.
            if (mode != OutputMode::t64) ++run.skipped_files;
        } else if (verdict == decode::Verdict::complete) {
            std::printf("Successful\n");
            ++run.converted_files;
        } else {
            std::printf("Checksum error!\n");
            ++run.checksum_errors;
        }
        if (!written) run.write_failed = true;
        if (mode == OutputMode::t64) {
            if (!archive->end_file(*header, data_position, !broken && written)) ++run.skipped_files;
            else if (archive->full()) decoder.stop();
        }
        std::printf("\n");
    }
    return run;
}

void print_summary(const RunResult& run, const std::string& input_file, OutputMode mode,
                   const std::string& broken_file_name)
{
    std::printf("End of file %s\n", input_file.c_str());
    std::printf("Files successfully converted: %d\n", run.converted_files);
    std::printf("Files converted with checksum errors: %d\n", run.checksum_errors);
    std::printf("Skipped files: %d\n", run.skipped_files);
    if (run.broken_file && mode != OutputMode::t64) std::printf("The file %s is broken\n", broken_file_name.c_str());
}

}  // namespace tapegrab
