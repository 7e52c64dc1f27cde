// Test-only Turbo Tape recordings: files -> block bytes -> bits -> WAV samples or TAP pulses.
//
// A recording is built in stages so that a test can damage any of them: change a field of a
// TurboFile (bad countdown, wrong checksum, block types), edit the byte or bit sequence, or cut
// the sample vector anywhere before wrapping it in a WAV header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<unsigned char>;
using Bits = std::vector<int>;

// One Turbo Tape file as it goes on tape. end may be 65536 (the header then holds 0, 0).
struct TurboFile {
    unsigned start = 0x0801;
    unsigned end = 0x0801;
    std::array<unsigned char, 16> name{};  // raw C64 name bytes; name_bytes() pads with spaces
    Bytes data;                            // program bytes; the data block carries end - start of them
    unsigned char header_type = 1;
    unsigned char data_type = 0;
    std::optional<unsigned char> checksum;  // replaces the XOR of the data when set
    Bytes header_countdown = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    Bytes data_countdown = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    std::size_t pilot_length = 630;    // pilot bytes in front of each block
    std::size_t trailer_length = 630;  // zero bytes after the data block
    // WAV only: every 0 of the program bytes takes 12 samples instead of 9. It still reads as a 0,
    // but a decoder reports each one as a pulse of unexpected length while it measures the data.
    bool long_data_zeros = false;
};

// The 16 name bytes for text, padded with spaces (cut at 16).
std::array<unsigned char, 16> name_bytes(const std::string& text);

// A well-formed file of data loaded at start, named text; end = start + data.size().
TurboFile make_file(const std::string& text, unsigned start, const Bytes& data);

// Pilot, countdown and the 193-byte header block of f.
Bytes header_block_bytes(const TurboFile& f);

// Pilot, countdown and the data block of f (type, program bytes, checksum), without the trailer.
Bytes data_block_bytes(const TurboFile& f);

// Every byte f puts on tape: header block, data block, trailer.
Bytes file_bytes(const TurboFile& f);

// Index in file_bytes(f) of program byte k (k == end - start gives the checksum byte).
std::size_t data_byte_index(const TurboFile& f, std::size_t k);

// The .prg a decoder should write for f: start address, low byte first, then the program bytes.
std::string prg_of(const TurboFile& f);

// The pulses of bytes, most significant bit first (1 = long pulse).
Bits bytes_to_bits(const Bytes& bytes);

// Samples the first count bytes of bytes take as WAV signal (72 + 6 per one-bit each).
std::size_t sample_count(const Bytes& bytes, std::size_t count);

// WAV signal of bits: 9 samples per 0, 15 per 1, normal or inverted shapes.
Bytes bits_to_samples(const Bits& bits, bool inverted = false);

// seconds of silence (value 128).
Bytes silence(double seconds = 1.0);

// WAV signal of every byte f puts on tape (its long data zeros included).
Bytes file_samples(const TurboFile& f, bool inverted = false);

// Samples of a whole recording: the files one after another, one second of silence between them.
Bytes recording_samples(const std::vector<TurboFile>& files, bool inverted = false);

// A complete WAV file around samples (44-byte header, 8-bit mono 44100 Hz).
std::string wav_file(const Bytes& samples);

// A WAV file holding the given recording.
std::string wav_recording(const std::vector<TurboFile>& files, bool inverted = false);

// TAP pulse lengths in C64 cycles for bits: 200 for a 0, 336 for a 1.
std::vector<std::uint32_t> bits_to_cycles(const Bits& bits);

// A TAP file of the given version holding pulses (cycles). Pulses up to 2040 cycles are stored as
// one byte (cycles / 8); longer ones as a zero byte (version 0) or a zero and three length bytes.
std::string tap_file(const std::vector<std::uint32_t>& cycles, unsigned char version = 1);

// A TAP file of the given version holding the recording (silence between files as one long pulse).
std::string tap_recording(const std::vector<TurboFile>& files, unsigned char version = 1);

// A TAP file with its pulse data cut after length bytes, its length field to match.
std::string cut_tap(const std::string& tap_file, std::size_t length);

// The bytes of a file held in a string, as the decoders take them.
inline std::span<const std::uint8_t> span_of(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace test_support
