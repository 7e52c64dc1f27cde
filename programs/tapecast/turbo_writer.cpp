#include "tapecast/turbo_writer.hpp"

#include <array>
#include <cstddef>
#include <unistd.h>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/turbo_tape.hpp"
#include "turbotape/format/wav.hpp"
#include "tapecast/globals.hpp"
#include "tapecast/stand_alone_loader.hpp"
#include "tapecast/wav_output.hpp"

namespace tapecast {

namespace {

namespace tt = turbotape::format::turbo_tape;

// One pulse per bit, samples at 44100 Hz; in normal polarity the half above 128 comes first.
constexpr std::array<unsigned char, 15> normal_one = {151, 193, 223, 237, 233, 210, 173, 128,
                                                      83,  46,  23,  19,  33,  63,  105};  // 1, about 340 us
constexpr std::array<unsigned char, 15> inverted_one = {105, 63,  33,  19,  23,  46,  83, 128,
                                                        173, 210, 233, 237, 223, 193, 151};  // 1, inverted
constexpr std::array<unsigned char, 9> normal_zero = {161, 211, 223, 190, 128, 66, 33, 45, 95};    // 0, about 204 us
constexpr std::array<unsigned char, 9> inverted_zero = {95, 45, 33, 66, 128, 190, 223, 211, 161};  // 0, inverted

// How many bytes of 2 open each block and how many zeros close a file (about a second each).
constexpr int pilot_length = 630;
constexpr int trailer_length = 630;

// Program bytes are read from the input in chunks of this size.
constexpr std::size_t read_chunk = 4096;

// Writes the same byte count times.
void write_repeated(int byte, int count, int uscita)
{
    for (int i = 0; i < count; ++i) WAV_write(byte, uscita);
}

// The pilot and the sync countdown in front of a block type.
void write_sync(int uscita)
{
    write_repeated(tt::pilot_byte, pilot_length, uscita);
    for (unsigned char b : tt::sync_countdown) WAV_write(b, uscita);
}

}  // namespace

void WAV_write(int byte, int uscita)
{
    const auto& one = inverted_waveform ? inverted_one : normal_one;
    const auto& zero = inverted_waveform ? inverted_zero : normal_zero;
    std::array<unsigned char, 8 * 15> samples;
    std::size_t n = 0;
    for (int mask = 128; mask != 0; mask >>= 1) {
        if (byte & mask) {
            for (unsigned char s : one) samples[n++] = s;
        } else {
            for (unsigned char s : zero) samples[n++] = s;
        }
    }
    append_samples(uscita, samples.data(), n);
}

long convert(int ingresso, int uscita, int start_address, int end_address, long offset, const char* entry_name)
{
    if (stand_alone) write_loader(uscita, entry_name);

    std::array<unsigned char, tt::header_block_size> header;
    header.fill(tt::filler_byte);
    header[0] = tt::block_type_header;
    header[tt::header_start_low] = start_address & 0xFF;
    header[tt::header_start_high] = (start_address >> 8) & 0xFF;
    header[tt::header_end_low] = end_address & 0xFF;
    header[tt::header_end_high] = (end_address >> 8) & 0xFF;
    header[tt::header_unnamed] = 0;
    for (std::size_t i = 0; i < tt::name_size; ++i) header[tt::header_name + i] = entry_name[i];

    write_sync(uscita);
    for (unsigned char b : header) WAV_write(b, uscita);

    write_sync(uscita);
    WAV_write(tt::block_type_data, uscita);

    // Every announced byte goes on tape; what the input cannot give is written as 0.
    long remaining = end_address > start_address ? long(end_address) - start_address : 0;
    long missing = 0;
    bool input_ok = remaining == 0 || ::lseek(ingresso, offset, SEEK_SET) == offset;
    unsigned char checksum = 0;
    std::array<unsigned char, read_chunk> chunk;
    while (remaining > 0) {
        std::size_t want = remaining < long(read_chunk) ? std::size_t(remaining) : read_chunk;
        ssize_t got = input_ok ? turbotape::io::read_full(ingresso, chunk.data(), want) : 0;
        if (got < 0) got = 0;
        if (std::size_t(got) < want) {
            input_ok = false;
            for (std::size_t i = std::size_t(got); i < want; ++i) chunk[i] = 0;
            missing += long(want) - got;
        }
        for (std::size_t i = 0; i < want; ++i) {
            WAV_write(chunk[i], uscita);
            checksum ^= chunk[i];
        }
        remaining -= long(want);
    }
    WAV_write(checksum, uscita);

    write_repeated(tt::trailer_byte, trailer_length, uscita);
    return missing;
}

void add_silence(int desc)
{
    std::array<unsigned char, turbotape::format::wav::sample_rate / 10> tenth;
    tenth.fill(turbotape::format::wav::silence);
    for (int i = 0; i < 10; ++i) append_samples(desc, tenth.data(), tenth.size());
}

}  // namespace tapecast
