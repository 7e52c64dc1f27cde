// Decoding the Turbo Tape files of TAP pulse data that arrives piece by piece, as the scan of a
// tape that is still playing makes it: each file is handed over the moment its checksum byte has
// come, with the header, bytes, statistics and verdict that a decoding session over the whole data
// gives, and at the same moments of the handler. Only the state of the search or of the file being
// read is kept, so the caller need not hold on to the pulse data once it has been given. With the
// rom_format option the ROM-format files are found beside them (see StreamOptions).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "turbotape/c64_file.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/format/tap.hpp"

namespace turbotape::decode {

class RomStreamFiles;

struct StreamOptions {
    // Also find the files in the ROM's own format (in pulse data of TAP version 0 or 1), with what
    // a decoding session with the rom_format option gives of them. Such a file is handed over once
    // the pulses that make its verdict final have come: the end of its data block's repeat (and
    // the first pulses of the trailer after it, which tell a block's end from a misread marker), for a
    // data file the next block that is none of its own; without a repeat, the next block; or the
    // end of the data. What is kept meanwhile: a leader's and a few bytes' pulses, the bytes of
    // the block being read and the blocks of the file being read. The handler hears of one file
    // at a time, in the order their verdicts became final: a ROM-format file final only after a
    // Turbo Tape file behind it (a data file, or a program without its data block's repeat) comes
    // after that file, where a session over the whole data gives it first.
    bool rom_format = false;
};

class TapStreamDecoder {
public:
    // handler hears of every file and must outlive the decoder. version: that of the TAP file the
    // pulse data belongs to (TapEncoder writes version 1).
    explicit TapStreamDecoder(DecodingHandler& handler, std::uint8_t version = 1, StreamOptions options = {});
    // It points at the handler's writer only, never at itself.
    TapStreamDecoder(TapStreamDecoder&&) noexcept;
    ~TapStreamDecoder();

    // Decodes the next bytes of pulse data (the TAP file's bytes from offset 20 on, in order). The
    // bytes of a long pulse may be split between two calls.
    void add(std::span<const std::uint8_t> pulse_data);

    // The pulse data has ended: a file whose data or checksum it cuts off is handed over as cut
    // off, with the byte during which the data ended. Later add() calls are ignored.
    void finish();

    // Pulses decoded so far.
    std::uint64_t pulses() const { return pulses_; }
    // True from the moment a Turbo Tape file was found until its checksum byte has come. A
    // ROM-format file settled meanwhile waits for its end.
    bool reading_file() const { return step_ == Step::data || step_ == Step::checksum; }

private:
    // Where the decoder stands, in the order a file passes through them: the search for a block
    // start (sliding bit by bit, then whole pilot bytes, then the countdown), the header block's
    // type and fields, the same search for the data block and its type, the data, the checksum;
    // skip passes over the data of a file the handler did not take.
    enum class Step { slide, pilot, countdown, header_type, header_fields, data_type, data, checksum, skip, ended };

    void start();
    void pulse(std::uint32_t cycles);
    void byte(std::uint8_t value);
    // After a countdown byte, or the first byte after a pilot: on, done or back to sliding.
    void countdown_byte(std::uint8_t value);
    void block_start_found();
    void file_found();
    void file_ended(Verdict verdict);
    // A fresh search for the next file's header block.
    void search();
    // The search for a block start, its window emptied.
    void seek_block_start(bool for_data_block);
    // Hands over the ROM-format files settled up to here, unless a Turbo Tape file is being read.
    void give_rom_files();
    void end();

    DecodingHandler& handler_;
    format::tap::PulseBytes pulse_bytes_;
    bool started_ = false;
    Step step_ = Step::slide;
    bool seeking_data_block_ = false;

    std::uint8_t window_ = 0;       // the last bits while sliding, or the byte just read
    std::uint8_t assembling_ = 0;   // bits of the byte being read, the first one highest
    int bits_ = 0;                  // of them
    std::uint8_t expected_ = 0;     // the countdown byte that must come next

    std::size_t field_ = 0;         // header bytes read after the block type
    FoundFile file_;
    io::BufferedWriter* out_ = nullptr;
    std::uint32_t bytes_left_ = 0;  // of the data, or of what skip passes over
    std::uint8_t checksum_ = 0;
    PulseStatistics statistics_;    // of the data's pulses
    std::uint64_t pulses_ = 0;

    // With the rom_format option (and a TAP version it reads): the ROM-format decoding beside.
    std::unique_ptr<RomStreamFiles> rom_;
    std::uint64_t bytes_ = 0;  // of pulse data decoded
    std::uint64_t next_rom_file_at_ = std::numeric_limits<std::uint64_t>::max();  // its bytes_
};

}  // namespace turbotape::decode
