// The project's own ROM-format signal, as the encoder renders it, decoded through the WAV source:
// its blocks run into the next leader after a new-data marker, and its pulses have lengths of
// their own (16, 24 and 30 samples).
#include <gtest/gtest.h>

#include "rom_fixtures.hpp"
#include "decode/rom_recording.hpp"
#include "encode/rom_tape_writer.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "encode/stand_alone_loader.hpp"

namespace {

using namespace turbotape;
using decode::RomFile;

// Finishes the sink and decodes the WAV file it holds. A failure is recorded and gives an empty
// list, so the callers' check for exactly one file stops them before they look at files[0]. The
// polarity must be the one the signal was written with.
std::vector<RomFile> decode_wav(encode::WavMemorySink& sink, bool inverted)
{
    auto wav = sink.finish();
    EXPECT_TRUE(wav.ok());
    // The expectation above does not leave the function, so this has to, before the missing
    // recording is dereferenced.
    if (!wav.ok()) return {};
    auto files = decode::decode_rom_recording(*wav, inverted);
    EXPECT_TRUE(files.ok());
    return files.ok() ? std::move(files).value() : std::vector<RomFile>{};
}

TEST(RomWriterSignal, StandAloneLoader)
{
    C64Name name = C64Name::blank();
    name.bytes[0] = 'L', name.bytes[1] = 'O', name.bytes[2] = 'A', name.bytes[3] = 'D';
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "normal");
        encode::WavMemorySink sink;
        encode::write_stand_alone_loader(sink, inverted, name);
        const std::vector<RomFile> files = decode_wav(sink, inverted);
        ASSERT_EQ(files.size(), 1u);
        const RomFile& f = files[0];
        EXPECT_EQ(rom_test::verdict_name(f.verdict), "complete");
        EXPECT_EQ(f.header.type, 3);
        EXPECT_EQ(f.header.addresses, AddressBytes::from(0x0801, 0x0892));
        EXPECT_EQ(f.header.name, name);
        // The chunk starts at byte 21 of the header block, behind the type (1 byte), the start and
        // end addresses (2 each) and the name (16). The block must be long enough to hold the
        // whole chunk there, as std::equal checks only the chunk's end.
        EXPECT_TRUE(std::equal(encode::loader_header_chunk.begin(), encode::loader_header_chunk.end(),
                               f.header_block.begin() + 21));
        EXPECT_EQ(f.bytes, std::vector<std::uint8_t>(encode::loader_data_chunk.begin(), encode::loader_data_chunk.end()));
    }
}

TEST(RomWriterSignal, LargerProgramWithEveryByteValue)
{
    const rom_test::Bytes data = rom_test::test_data(3000);
    // The end address is one past the last byte: 0x0801 + 3000 = 0x13B9.
    const rom_test::Bytes header = test_support::rom_header_block(1, 0x0801, 0x0801 + 3000, test_support::name_bytes("WRITTEN"));
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "normal");
        encode::WavMemorySink sink;
        encode::RomTapeWriter writer(sink, inverted);
        // The order is that of a tape: header, its repeat, data, its repeat. The first copies get
        // the long lead-in and 0x89, the repeats the short one and 0x09.
        writer.write_lead_in(2000, 0x89);
        writer.write_block(header);
        writer.write_lead_in(300, 0x09);
        writer.write_block(header);
        writer.write_lead_in(2000, 0x89);
        writer.write_block(data);
        writer.write_lead_in(300, 0x09);
        writer.write_block(data);
        writer.write_lead_in(500, 0);
        const std::vector<RomFile> files = decode_wav(sink, inverted);
        // The four blocks written must come together as a single file.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(rom_test::verdict_name(files[0].verdict), "complete");
        EXPECT_EQ(files[0].header.type, 1);
        EXPECT_EQ(files[0].header.name.text_without_trailing_spaces(), "WRITTEN");
        EXPECT_EQ(files[0].bytes, data);
    }
}

}  // namespace
