// Running the encoder's writers into a WAV file in memory and reading their signal back for the tests.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "turbotape/encode/sample_sink.hpp"

namespace signal_test {

using Samples = std::vector<unsigned char>;

// The sample bytes of a WAV file (everything behind its 44-byte header).
Samples wav_samples(const std::string& file);

// Lets write append to a fresh WAV file in memory, finishes it and returns its samples; the header's
// size fields are checked against the file's length.
Samples render(const std::function<void(turbotape::encode::SampleSink&)>& write);

// Turbo Tape bytes of a signal that starts on a byte boundary at first: 9-sample pulses are 0,
// 15-sample pulses 1, eight to a byte, most significant bit first.
std::vector<unsigned char> decode_turbo_bytes(const Samples& samples, std::size_t first, bool inverted);

// The ROM-format pulses of a signal as letters: S short, M medium, L long.
std::string rom_pulse_letters(const Samples& samples, bool inverted);

// n copies of b.
std::vector<unsigned char> repeated(unsigned char b, std::size_t n);

// Every byte a Turbo Tape file puts on tape: pilot, countdown, the header block of the four address
// bytes, 0, name (16 bytes) and 171 spaces; pilot, countdown, type 0, data, their XOR; 630 zeros.
std::vector<unsigned char> expected_file(const std::vector<unsigned char>& address_bytes, const char* name,
                                         const std::vector<unsigned char>& data);

// size bytes of a pattern that shifts from one 256-byte page to the next.
std::string pattern_bytes(std::size_t size);

}  // namespace signal_test
