// The recording generator the decoder tests rely on: sizes and layout of what it writes.
#include <gtest/gtest.h>

#include "turbo_tape_generator.hpp"

using namespace test_support;

// Checks the generator against sizes and bytes worked out by hand, so that a decoder test failing
// elsewhere can be traced to the decoder. The tests go from single bits, through the bytes of one
// tape file, to the TAP and WAV containers.
TEST(Generator, PulseLengthsAndPolarity)
{
    // Eight 0 bits at 9 samples each; a 1 bit takes 15, so the byte 2 gives 7 * 9 + 15 = 78.
    EXPECT_EQ(bits_to_samples(bytes_to_bits({0})).size(), 72u);
    EXPECT_EQ(bits_to_samples(bytes_to_bits({255})).size(), 120u);
    EXPECT_EQ(bits_to_samples(bytes_to_bits({2})).size(), 78u);
    EXPECT_EQ(sample_count({0, 255, 2}, 3), 72u + 120u + 78u);
    Bytes normal = bits_to_samples(bytes_to_bits({0x5A}));
    Bytes inverted = bits_to_samples(bytes_to_bits({0x5A}), true);
    ASSERT_EQ(normal.size(), inverted.size());
    for (std::size_t i = 0; i < normal.size(); ++i) EXPECT_EQ(normal[i] + inverted[i], 256) << i;
}

TEST(Generator, FileLayout)
{
    TurboFile f = make_file("GAME", 2049, {1, 2, 4});
    Bytes b = file_bytes(f);
    // pilot, countdown, header (193), pilot, countdown, type, 3 bytes, checksum, trailer
    ASSERT_EQ(b.size(), 630u + 9 + 193 + 630 + 9 + 1 + 3 + 1 + 630);
    EXPECT_EQ(b[639], 1);                           // header type
    // Start 2049 (0x0801) and end 2052 (0x0804), low byte first; the end is one past the data.
    EXPECT_EQ(Bytes(b.begin() + 640, b.begin() + 644), (Bytes{1, 8, 4, 8}));
    EXPECT_EQ(b[data_byte_index(f, 0) - 1], 0);     // data type
    EXPECT_EQ(b[data_byte_index(f, 0)], 1);
    EXPECT_EQ(b[data_byte_index(f, 3)], 1 ^ 2 ^ 4);  // checksum
    EXPECT_EQ(prg_of(f), std::string("\x01\x08\x01\x02\x04", 5));
}

TEST(Generator, TapEncodingOfLongPulses)
{
    // After the 20-byte header, pulses are stored in units of 8 samples: 200 / 8 = 0x19. 10000 is
    // too long for one byte, so version 1 writes 0 and the length in three bytes.
    EXPECT_EQ(tap_file({200, 336, 10000}, 1).substr(20), std::string("\x19\x2a\x00\x10\x27\x00", 6));
    EXPECT_EQ(tap_file({200, 10000}, 0).substr(20), std::string("\x19\x00", 2));
    EXPECT_EQ(wav_file({128, 128}).size(), 46u);
}
