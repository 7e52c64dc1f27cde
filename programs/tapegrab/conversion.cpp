#include "tapegrab/conversion.hpp"

#include <cstdio>
#include <unistd.h>

#include "turbotape/format/turbo_tape.hpp"
#include "tapegrab/globals.hpp"
#include "tapegrab/p00_output.hpp"
#include "tapegrab/prg_naming.hpp"
#include "tapegrab/pulses.hpp"
#include "tapegrab/t64_output.hpp"
#include "tapegrab/turbo_reader.hpp"

namespace tapegrab {

namespace {

namespace tt = turbotape::format::turbo_tape;

constexpr std::size_t c64_name_size = tt::name_size + 1;  // the raw name bytes and a terminator

// The output of the file being decoded: bytes go out one write each, and the first failure is
// reported once and stops further writes to that file.
struct Output {
    const char* shown_name;
    bool ok = true;

    void put(unsigned char byte)
    {
        if (ok && !turbotape::io::write_all(uscita, &byte, 1)) fail();
    }
    void fail()
    {
        if (!ok) return;
        ok = false;
        std::printf("Could not write file %s\n", shown_name);
    }
};

// Header search: blocks until one of type 1 or 2 starts, or the input ends.
void find_header_block()
{
    unsigned char type;
    do {
        seek_for_header();
        type = readbyte();
    } while (!end_of_file && !tt::is_header_type(type));
}

}  // namespace

RunResult convert_recording(turbotape::io::Descriptor& input, const char* input_file, OutputMode mode,
                            const char* tape_name)
{
    RunResult run;
    char c64_name[c64_name_size];

    for (;;) {
        std::printf("Searching for a Turbo Tape header in %s...\n", input_file);
        find_header_block();

        unsigned char addresses[4];  // start low, start high, end low, end high
        for (unsigned char& a : addresses) a = readbyte();
        readbyte();  // the unnamed byte
        for (std::size_t i = 0; i < tt::name_size; ++i) c64_name[i] = static_cast<char>(readbyte());
        c64_name[tt::name_size] = '\0';
        for (std::size_t i = 0; i < tt::filler_size; ++i) readbyte();

        // The data block's type is not looked at: whatever block follows is taken as the data.
        seek_for_header();
        readbyte();
        if (end_of_file) break;  // a header without its data block is never reported

        int start_address = addresses[0] + 256 * addresses[1];
        int end_address = addresses[2] + 256 * addresses[3];
        std::printf("Found %s\n", c64_name);
        std::printf("Start address: %d (hex %04x)\n", start_address, start_address);
        std::printf("End address: %d (hex %04x)\n", end_address, end_address);
        skip_this = 0;

        if (mode == OutputMode::prg) manual_rename();
        else if (mode == OutputMode::p00) p00_choose_output(c64_name);

        if (skip_this) {
            std::printf("Skipping %s\n", c64_name);
            for (int a = start_address; a <= end_address; ++a) readbyte();  // data and checksum
            ++run.skipped_files;
            continue;
        }

        Output out{mode == OutputMode::t64 ? c64_name : try_name};
        if (mode == OutputMode::t64) {
            std::printf("Converting %s\n", c64_name);
            t64_begin_file();
        } else {
            std::printf("Writing file %s...\n", try_name);
            if (mode == OutputMode::p00 && !write_p00_header(uscita, c64_name)) out.fail();
            out.put(addresses[0]);
            out.put(addresses[1]);
        }

        unsigned char checksum = 0;
        writing = 1;
        init_stats();
        for (int write_address = start_address; write_address < end_address; ++write_address) {
            unsigned char byte = readbyte();
            out.put(byte);
            checksum ^= byte;
            if (end_of_file) break;  // the byte during which the input ended is kept
        }
        writing = 0;
        print_stats();

        unsigned char byte = readbyte();  // the checksum byte
        if (mode != OutputMode::t64) {
            if (::close(uscita) != 0) out.fail();
            uscita = -1;
        }
        bool broken = end_of_file != 0;
        if (broken) {
            run.broken_file = true;
            std::printf("The WAV file ended unexpectedly\n");
        } else if (!out.ok) {
            // The tape was read but the file on disk is incomplete: it does not count as converted.
            if (mode != OutputMode::t64) ++run.skipped_files;
        } else if (byte == checksum) {
            std::printf("Successful\n");
            ++run.converted_files;
        } else {
            std::printf("Checksum error!\n");
            ++run.checksum_errors;
        }
        if (!out.ok) run.write_failed = true;
        if (mode == OutputMode::t64 && !t64_end_file(addresses, c64_name, !broken && out.ok)) ++run.skipped_files;
        std::printf("\n");
    }

    input.reset();
    ingresso = -1;
    if (mode == OutputMode::t64 && !t64_finish(tape_name)) run.archive_failed = true;

    std::printf("End of file %s\n", input_file);
    std::printf("Files successfully converted: %d\n", run.converted_files);
    std::printf("Files converted with checksum errors: %d\n", run.checksum_errors);
    std::printf("Skipped files: %d\n", run.skipped_files);
    if (run.broken_file && mode != OutputMode::t64) std::printf("The file %s is broken\n", try_name);
    return run;
}

}  // namespace tapegrab
