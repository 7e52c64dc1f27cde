// One decoding of a recording, from its first bytes to its last file: the session recognises the
// recording, chooses its pulse source (the WAV classifier or the TAP reader) and runs the loop
// over its files, handing each file's header, bytes and verdict to the caller's naming and output.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "turbotape/c64_file.hpp"
#include "turbotape/decode/pulse_observer.hpp"
#include "turbotape/decode/verdict.hpp"
#include "turbotape/decode/recording_kind.hpp"
#include "turbotape/io/byte_sink.hpp"
#include "turbotape/io/byte_source.hpp"
#include "turbotape/result.hpp"

namespace turbotape::decode {

// How the blocks of a file lie on the tape. Each format has its own block decoder behind the
// session: the Turbo Tape format, and the ROM's own (each block recorded twice).
enum class BlockFormat { turbo_tape, rom };

// The type in a ROM-format header block. The end-of-tape marker (type 5) is no file.
enum class RomFileType : std::uint8_t {
    relocatable_program = 1,  // loaded at the start of BASIC unless told otherwise
    program = 3,              // loaded at the address its header gives
    data_file = 4,            // data blocks of 191 bytes each, not a program
};

// A file whose header block was found.
struct FoundFile {
    FileHeader header;
    BlockFormat format = BlockFormat::turbo_tape;
    std::optional<RomFileType> rom_type = std::nullopt;  // the ROM header's type; nothing for a Turbo Tape file

    // Every file but a ROM-format data file holds a program from its start address on.
    bool is_program() const { return rom_type != RomFileType::data_file; }
};

// How the reading of an accepted file's data ended.
struct FileEnd {
    Verdict verdict = Verdict::complete;
    PulseStatistics statistics;  // of the data block's pulses; none counted for a ROM-format file
    // ROM-format files only. A repaired file is complete (its verdict says so) thanks to the
    // second copies of its blocks: bytes, or a checkbyte, taken from them where the first copy's
    // were bad. The positions taken from the second copies are given whatever the verdict.
    bool repaired = false;
    std::vector<std::size_t> repaired_positions = {};         // in the data bytes given, rising
    std::vector<std::size_t> repaired_header_positions = {};  // in the 192-byte header block, rising
};

// The caller's side of a session: it names the files, takes their bytes and hears what happens,
// at the moments a program prints at.
class DecodingHandler : public PulseObserver {
public:
    // Before each search for the next file.
    virtual void searching() {}
    // A file was found. Returns the writer its data bytes go to (the session writes them and
    // flushes it; the caller may have put bytes in front), or null to skip the file.
    virtual io::BufferedWriter* file_found(const FoundFile& file) = 0;
    // The accepted file's data and checksum were read. Returns false to end the recording here.
    virtual bool file_read(const FoundFile& file, const FileEnd& end) = 0;
    // The recording ended inside a header block (file is null: its fields were not all there) or
    // after a whole header block, before its data block began. Nothing follows but the end.
    virtual void ended_before_data(const FoundFile* file) { (void)file; }
    // A pulse of unexpected length while the data were measured.
    void unexpected_pulse_length(const UnexpectedPulse&) override {}
};

struct DecodingOptions {
    bool inverted = false;  // the WAV recording's waveform is upside down
    // Also find the files in the ROM's own format (in a WAV file, or a TAP file of version 0 or
    // 1), each in its place among the Turbo Tape ones. They are read by a decoder of their own
    // over a second reader of the recording, kept one file ahead of the Turbo Tape loop.
    bool rom_format = false;
};

class DecodingSession {
public:
    // The recording held by a descriptor (read in 64 KiB blocks at absolute positions; it must
    // stay open while the session runs), or by bytes in memory (which must outlive the session).
    // stop_flag is polled like the end of the recording (a signal handler may set it).
    DecodingSession(int fd, DecodingOptions options, const volatile std::sig_atomic_t& stop_flag);
    DecodingSession(std::span<const std::uint8_t> bytes, DecodingOptions options,
                    const volatile std::sig_atomic_t& stop_flag);
    // The same, never stopped.
    DecodingSession(int fd, DecodingOptions options = {});
    DecodingSession(std::span<const std::uint8_t> bytes, DecodingOptions options = {});
    DecodingSession(const DecodingSession&) = delete;
    DecodingSession& operator=(const DecodingSession&) = delete;
    ~DecodingSession();

    // What the first bytes say the recording is.
    const RecordingInfo& recording() const { return info_; }

    // Decodes every file to the end (once per session) of the recording, reporting to handler. Fails, before
    // anything is read, with not_recognised for neither a WAV nor a TAP file and
    // unsupported_format for a WAV file in another sample format or a TAP file of a version
    // above latest_tap_version; with cannot_read when a read
    // of the recording failed (the handler has heard of everything up to there, as at an end).
    Result<void> run(DecodingHandler& handler);

private:
    DecodingOptions options_;
    const volatile std::sig_atomic_t never_stopped_ = 0;  // the flag of a session that nothing stops
    const volatile std::sig_atomic_t& stop_flag_;
    RecordingInfo info_;
    std::unique_ptr<io::ByteSource> bytes_;
    std::unique_ptr<io::ByteSource> rom_bytes_;  // the second reader, with the rom_format option only
};

}  // namespace turbotape::decode
