#include "encode/rom_file_writer.hpp"

#include <array>
#include <vector>

#include "encode/rom_tape_writer.hpp"
#include "turbotape/format/rom_tape.hpp"

namespace turbotape::encode {

namespace {

namespace rom = turbotape::format::rom_tape;

// Where BASIC programs begin: a program loading there is saved as relocatable.
constexpr unsigned basic_start = 0x0801;

// Short pulses in front of each copy, as the ROM writes them: about 10 s before a file's header, so
// that the tape motor comes up to speed; about 2 s before its data block; a short leader before
// each repeat; and a short trailer after each pair of copies.
constexpr int header_leader = 0x6A00;
constexpr int data_leader = 0x1500;
constexpr int repeat_leader = 0x4F;
constexpr int trailer = 0x4E;

// One block as the ROM records it: the first copy, the repeat, the trailer.
void write_block_pair(RomTapeWriter& writer, int leader, std::span<const std::uint8_t> bytes)
{
    writer.write_short_pulses(leader);
    writer.write_closed_block(rom::first_copy_countdown_start, bytes);
    writer.write_short_pulses(repeat_leader);
    writer.write_closed_block(rom::repeat_countdown_start, bytes);
    writer.write_short_pulses(trailer);
}

// A program loading where BASIC begins is relocatable: a plain LOAD puts it at the start of BASIC.
std::uint8_t program_type(const FileHeader& header)
{
    return header.addresses.start() == basic_start ? rom::type_relocatable_program : rom::type_program;
}

std::array<std::uint8_t, rom::header_block_size> header_block(const FileHeader& header)
{
    std::array<std::uint8_t, rom::header_block_size> block;
    block.fill(rom::filler_byte);
    block[rom::header_type] = program_type(header);
    block[rom::header_start_low] = header.addresses.start_low;
    block[rom::header_start_high] = header.addresses.start_high;
    block[rom::header_end_low] = header.addresses.end_low;
    block[rom::header_end_high] = header.addresses.end_high;
    for (std::size_t i = 0; i < rom::name_size; ++i) block[rom::header_name + i] = header.name.bytes[i];
    return block;
}

}  // namespace

RomFileWriter::RomFileWriter(SampleSink& sink, bool inverted) : sink_(sink), inverted_(inverted) {}

std::uint64_t RomFileWriter::write_file(const FileHeader& header, std::uint64_t data_length, io::ByteSource& data)
{
    // Both copies of the data block are rendered from the same bytes, so they are read first.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(data_length);
    std::uint64_t missing = 0;
    for (std::uint64_t i = 0; i < data_length; ++i) {
        const int next = data.next();
        if (next < 0) ++missing;
        bytes.push_back(next < 0 ? 0 : std::uint8_t(next));
    }

    RomTapeWriter writer(sink_, inverted_);
    write_block_pair(writer, header_leader, header_block(header));
    write_block_pair(writer, data_leader, bytes);
    return missing;
}

}  // namespace turbotape::encode
