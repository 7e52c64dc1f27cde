#include "decode/block_decoder.hpp"

#include <algorithm>
#include <array>

#include "turbotape/format/turbo_tape.hpp"

namespace turbotape::decode {

namespace tt = format::turbo_tape;

BlockDecoder::BlockDecoder(PulseSource& pulses, const volatile std::sig_atomic_t& stop_flag)
    : pulses_(pulses), stop_flag_(stop_flag)
{
}

// Reads past a pilot and a complete countdown 9..1, so that the next byte is a block type;
// returns early, with the position meaningless, once the recording has ended.
void BlockDecoder::seek_block_start()
{
    std::uint8_t window = 0;  // the last eight bits, or the last byte read
    for (;;) {
        // Slide one bit at a time until the window holds a pilot byte.
        do window = static_cast<std::uint8_t>((window << 1) | pulses_.next_bit());
        while (window != tt::pilot_byte && !ended());
        // The rest of the pilot, now read in whole bytes aligned on the one just found.
        while (window == tt::pilot_byte && !ended()) window = pulses_.next_byte();
        // The countdown must run from 9 down to 1 without a gap.
        std::uint8_t expected = tt::sync_countdown.front();
        while (!ended() && window == expected && expected > tt::sync_countdown.back()) {
            window = pulses_.next_byte();
            --expected;
        }
        if (window == expected || ended()) return;
    }
}

std::optional<FileHeader> BlockDecoder::next_file()
{
    search_end_ = SearchEnd::no_header;
    std::uint8_t type;
    do {
        seek_block_start();
        type = pulses_.next_byte();
    } while (!ended() && !tt::is_header_type(type));
    // A type byte that the end of the recording completed belongs to no block.
    if (ended()) return std::nullopt;

    FileHeader header;
    AddressBytes& a = header.addresses;
    a.start_low = pulses_.next_byte();
    a.start_high = pulses_.next_byte();
    a.end_low = pulses_.next_byte();
    a.end_high = pulses_.next_byte();
    pulses_.next_byte();  // the unnamed byte
    for (std::uint8_t& b : header.name.bytes) b = pulses_.next_byte();
    if (ended()) {
        search_end_ = SearchEnd::inside_header;
        return std::nullopt;
    }
    for (std::size_t i = 0; i < tt::filler_size; ++i) pulses_.next_byte();

    // The data block's type is not looked at: whatever block follows is taken as the data.
    seek_block_start();
    pulses_.next_byte();
    if (ended()) {
        search_end_ = SearchEnd::before_data;
        header_ = header;
        return std::nullopt;
    }
    return header;
}

void BlockDecoder::read_data(const FileHeader& file, io::BufferedWriter& out)
{
    checksum_ = 0;
    pulses_.clear_statistics();
    pulses_.set_measuring(true);
    // The bytes come in pieces, the stop flag being looked at between them; once it is set a
    // piece is one byte, so that a stop in front of the data still reads one.
    std::array<std::uint8_t, piece_size> piece;
    for (std::size_t remaining = tape_data_length(file); remaining > 0;) {
        const std::size_t wanted = stop_flag_ != 0 ? 1 : std::min(remaining, piece.size());
        const std::size_t got = pulses_.next_bytes({piece.data(), wanted});
        out.write({piece.data(), got});
        for (std::size_t i = 0; i < got; ++i) checksum_ ^= piece[i];
        remaining -= got;
        if (ended()) break;  // the byte during which the recording ended is kept
    }
    pulses_.set_measuring(false);
    out.flush();
}

Verdict BlockDecoder::finish_file()
{
    const std::uint8_t stored = pulses_.next_byte();
    if (ended()) return Verdict::cut_off;
    return stored == checksum_ ? Verdict::complete : Verdict::checksum_error;
}

void BlockDecoder::skip_file(const FileHeader& file)
{
    // The data bytes and the checksum; nothing at all when the end lies below the start.
    const unsigned start = file.addresses.start(), end = tape_end_address(file);
    std::array<std::uint8_t, piece_size> piece;
    for (std::size_t remaining = end >= start ? end - start + 1 : 0; remaining > 0 && !pulses_.ended();)
        remaining -= pulses_.next_bytes({piece.data(), std::min(remaining, piece.size())});
}

}  // namespace turbotape::decode
