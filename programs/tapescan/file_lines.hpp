// The files of a scan as they are found: each one's line, given the moment its verdict is final,
// for a tape still being read.
#pragma once

#include <string>
#include <vector>

#include "tapescan/tape_contents.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/io/byte_sink.hpp"

namespace tapescan {

// "File: Turbo Tape program "NAME" $0801-$0A00, complete": the file's format, name, addresses
// and verdict on one line, ended by a newline.
std::string file_line(const TapeFile& file);

// Collects the line of each file a decoder hands over; their data are dropped.
class FileLines final : public turbotape::decode::DecodingHandler {
public:
    turbotape::io::BufferedWriter* file_found(const turbotape::decode::FoundFile&) override { return &writer_; }
    bool file_read(const turbotape::decode::FoundFile& file, const turbotape::decode::FileEnd& end) override;

    // The lines collected since the last call.
    std::vector<std::string> take() { return std::move(lines_); }

private:
    class DiscardingSink final : public turbotape::io::ByteSink {
    public:
        bool write(std::span<const std::uint8_t>) override { return true; }
    };
    DiscardingSink sink_;
    turbotape::io::BufferedWriter writer_{sink_};
    std::vector<std::string> lines_;
};

}  // namespace tapescan
