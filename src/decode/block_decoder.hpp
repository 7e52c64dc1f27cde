// Finding the Turbo Tape files of a recording and reading their data: header block, data block,
// checksum, over any pulse source.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "turbotape/c64_file.hpp"
#include "turbotape/decode/tape_addresses.hpp"
#include "turbotape/decode/verdict.hpp"
#include "decode/pulse_source.hpp"
#include "turbotape/io/byte_sink.hpp"

namespace turbotape::decode {


// Where the recording ended when a search for the next file found none.
enum class SearchEnd {
    no_header,      // before any further header block
    inside_header,  // among the fields of a header block: they were not all read
    before_data,    // after a whole header block, before its data block began
};

// Use per file: next_file, then either skip_file or read_data followed by finish_file.
class BlockDecoder {
public:
    // stop_flag is polled like the end of the recording: once non-zero, the decoder behaves as if
    // the recording had ended there (a signal handler may set it).
    BlockDecoder(PulseSource& pulses, const volatile std::sig_atomic_t& stop_flag);

    // Searches for the next header block of type 1 or 2 and the start of the block after it;
    // nothing once the recording has ended. A header without a following block is never given;
    // search_end() then tells whether the recording ended inside or after one.
    std::optional<FileHeader> next_file();

    // Where the last next_file that found nothing met the end; header() gives the fields of a
    // whole header block (before_data).
    SearchEnd search_end() const { return search_end_; }
    const FileHeader& header() const { return header_; }

    // Reads the tape_data_length bytes of the file into out (with its pulse statistics measured afresh) and
    // flushes out, on every path. Stops early when the recording ends.
    void read_data(const FileHeader& file, io::BufferedWriter& out);

    // Reads the checksum byte after read_data and gives the verdict.
    Verdict finish_file();

    // Reads past the data bytes and the checksum of the file without looking at them.
    void skip_file(const FileHeader& file);

    // Ends the recording here: every later search finds nothing.
    void stop() { stopped_ = true; }

    bool ended() const { return pulses_.ended() || stopped_ || stop_flag_ != 0; }

    // The statistics of the last read_data.
    const PulseStatistics& statistics() const { return pulses_.statistics(); }

private:
    // Data bytes taken from the pulse source at a time.
    static constexpr std::size_t piece_size = 256;

    void seek_block_start();

    PulseSource& pulses_;
    const volatile std::sig_atomic_t& stop_flag_;
    bool stopped_ = false;
    std::uint8_t checksum_ = 0;
    SearchEnd search_end_ = SearchEnd::no_header;
    FileHeader header_;
};

}  // namespace turbotape::decode
