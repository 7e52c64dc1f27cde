#include "encode/stand_alone_loader.hpp"

#include <array>
#include <cstddef>

#include "encode/rom_tape_writer.hpp"
#include "turbotape/format/wav.hpp"

namespace turbotape::encode {

namespace {

// The ROM header block in front of the name: a program loaded at its own address, $0801 to $0892.
constexpr std::array<std::uint8_t, 5> header_fields = {3, 0x01, 0x08, 0x92, 0x08};
constexpr std::size_t header_block_size = header_fields.size() + C64Name::size + loader_header_chunk.size();

// Countdown starts of a block's first copy and of its repeat.
constexpr std::uint8_t first_copy = 137;
constexpr std::uint8_t repeat_copy = 9;

// Short pulses in front of each copy (the first header's lead-in lets the tape motor settle), and
// the lead-out behind the last block.
constexpr int header_lead_in = 10000;
constexpr int data_lead_in = 5000;
constexpr int repeat_lead_in = 300;
constexpr int lead_out = 500;

}  // namespace

void write_stand_alone_loader(SampleSink& sink, bool inverted, const C64Name& name)
{
    std::array<std::uint8_t, header_block_size> header;
    std::size_t n = 0;
    for (std::uint8_t b : header_fields) header[n++] = b;
    for (std::uint8_t b : name.bytes) header[n++] = b;
    for (std::uint8_t b : loader_header_chunk) header[n++] = b;

    RomTapeWriter rom(sink, inverted);
    rom.write_lead_in(header_lead_in, first_copy);
    rom.write_block(header);
    rom.write_lead_in(repeat_lead_in, repeat_copy);
    rom.write_block(header);
    rom.write_lead_in(data_lead_in, first_copy);
    rom.write_block(loader_data_chunk);
    rom.write_lead_in(repeat_lead_in, repeat_copy);
    rom.write_block(loader_data_chunk);
    rom.write_lead_in(lead_out, 0);
    append_silence(sink, format::wav::sample_rate);
}

}  // namespace turbotape::encode
