// Test-side reader of the C64 ROM tape format in 8-bit WAV samples, written without the encoder's code.
//
// A pulse is measured from one start edge to the next: in normal polarity a pulse begins where the
// signal rises above 128, in inverted polarity where it falls below 128. The polarity is taken from
// the first sample after first_sample that is not 128 (above 128: normal). Pulses are sorted by
// length: short below 20 samples, medium 20 to 26, long 27 to 40; anything longer (silence) ends
// the ROM part.
//
// The format: a lead-in of short pulses, a byte marker (long, medium), then bytes. A byte is nine
// bit pairs (short-medium = 0, medium-short = 1), bit 0 first, the ninth an odd-parity bit, then a
// byte marker. A block is the nine countdown bytes (137..129 for a first copy, 9..1 for its repeat),
// the payload and one checksum byte (XOR of the payload); the short pulses of the next lead-in end it.
#pragma once

#include <cstddef>
#include <vector>

namespace test_support {

struct RomBlock {
    unsigned countdown_start = 0;      // 137 or 9; the countdown bytes are checked to run down by one
    std::vector<unsigned char> bytes;  // payload after the countdown, checksum excluded
    unsigned char checksum = 0;        // the block's last byte as read
    bool checksum_ok = false;          // checksum == XOR of bytes
    bool parity_ok = false;            // every byte of the block, countdown and checksum included, had odd parity
    std::size_t first_sample = 0;      // where the block's first countdown byte begins
    std::size_t end_sample = 0;        // one past the checksum byte's closing marker
};

// One measured pulse: where it starts and how many samples it lasts.
struct Pulse {
    std::size_t start = 0;
    std::size_t length = 0;
};

// The pulses from the first start edge at or after first_sample on, as long as they stay no longer
// than max_length samples; the last pulse of the samples ends with them. With inverted set, pulses
// start at falling edges. *end_sample (if given) gets the start of the first pulse that was too
// long, or samples.size().
std::vector<Pulse> measure_pulses(const std::vector<unsigned char>& samples, std::size_t first_sample,
                                  bool inverted, std::size_t max_length, std::size_t* end_sample = nullptr);

// Every block of the ROM part that starts at first_sample, in tape order (so a stand-alone loader
// gives four: header 137, header 9, data 137, data 9; a header block has 192 payload bytes). Reading
// stops at the first pulse longer than 40 samples, or at anything that breaks the byte structure
// (the block being read then is dropped). *end_sample (if given) gets the start of the first pulse
// after the over-long one: the first sample of the Turbo Tape part behind the silence, or
// samples.size() when nothing follows.
std::vector<RomBlock> read_rom_blocks(const std::vector<unsigned char>& samples, std::size_t first_sample,
                                      std::size_t* end_sample);

}  // namespace test_support
