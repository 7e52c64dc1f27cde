#include "tapecast/stand_alone_loader.hpp"

#include <array>
#include <cstddef>
#include <type_traits>

#include "tapecast/loader_image.hpp"
#include "tapecast/rom_writer.hpp"
#include "tapecast/turbo_writer.hpp"

namespace tapecast {

namespace {

constexpr std::size_t name_size = 16;

// The ROM header block in front of the name: a program loaded at its own address, $0801 to $0892.
constexpr std::array<unsigned char, 5> header_fields = {3, 0x01, 0x08, 0x92, 0x08};
constexpr std::size_t header_block_size =
    header_fields.size() + name_size + std::tuple_size_v<std::remove_cvref_t<decltype(header_chunk)>>;

// Countdown starts of a block's first copy and of its repeat.
constexpr int first_copy = 137;
constexpr int repeat_copy = 9;

// Writes the bytes of a block and then their XOR.
template <std::size_t N>
void write_block(const std::array<unsigned char, N>& bytes, int uscita)
{
    unsigned char checksum = 0;
    for (unsigned char b : bytes) {
        slow_write(b, uscita);
        checksum ^= b;
    }
    slow_write(checksum, uscita);
}

}  // namespace

void write_loader(int uscita, const char* entry_name)
{
    std::array<unsigned char, header_block_size> header;
    std::size_t n = 0;
    for (unsigned char b : header_fields) header[n++] = b;
    for (std::size_t i = 0; i < name_size; ++i) header[n++] = entry_name[i];
    for (unsigned char b : header_chunk) header[n++] = b;

    lead_in_sequence(10000, first_copy, uscita);
    write_block(header, uscita);
    lead_in_sequence(300, repeat_copy, uscita);
    write_block(header, uscita);
    lead_in_sequence(5000, first_copy, uscita);
    write_block(data_chunk, uscita);
    lead_in_sequence(300, repeat_copy, uscita);
    write_block(data_chunk, uscita);
    lead_in_sequence(500, 0, uscita);
    add_silence(uscita);
}

}  // namespace tapecast
