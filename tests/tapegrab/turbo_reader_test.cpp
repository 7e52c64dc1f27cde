// Reading bytes and finding blocks in crafted bit streams.
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "tapegrab/globals.hpp"
#include "tapegrab/turbo_reader.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using test_support::Bits;
using test_support::Bytes;
namespace tg = tapegrab;

// The bit stream the fake classifier hands out; 0 for every bit past its end, as a TAP input.
Bits stream;
std::size_t next_bit;

int fake_bit()
{
    if (next_bit >= stream.size()) {
        tg::end_of_file = 1;
        return 0;
    }
    return stream[next_bit++];
}

class TurboReader : public ::testing::Test {
protected:
    void use(const Bits& bits)
    {
        stream = bits;
        next_bit = 0;
        tg::end_of_file = 0;
        tg::generic_bit = fake_bit;
    }
    void TearDown() override
    {
        tg::end_of_file = 0;
        tg::generic_bit = nullptr;
    }
};

Bits bits_of(const Bytes& bytes) { return test_support::bytes_to_bits(bytes); }

Bits operator+(Bits a, const Bits& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TurboReader, ReadbyteTakesTheFirstBitAsBitSeven)
{
    use({1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1});
    EXPECT_EQ(tg::readbyte(), 0xA5);
    EXPECT_EQ(tg::readbyte(), 0x03);
    EXPECT_FALSE(tg::end_of_file);
    // Past the end the classifier's fixed bit completes the byte.
    use({1, 1, 1});
    EXPECT_EQ(tg::readbyte(), 0xE0);
    EXPECT_TRUE(tg::end_of_file);
}

struct SeekCase {
    const char* what;
    Bits bits;
    bool found;
    unsigned char next_byte;  // what readbyte gives after the search, when found
};

TEST_F(TurboReader, SeekForHeader)
{
    const Bytes countdown = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    auto block = [&](unsigned char type) { return bits_of({2, 2, 2}) + bits_of(countdown) + bits_of({type, 0x55}); };
    const SeekCase cases[] = {
        {"pilot, countdown, type 1", block(1), true, 1},
        {"a single pilot byte is enough", bits_of({2}) + bits_of(countdown) + bits_of({7}), true, 7},
        {"noise at an odd bit offset in front", Bits{1, 1, 0, 1, 1} + block(0x42), true, 0x42},
        {"countdown starting with 8, then a good block",
         bits_of({2, 2, 8, 7, 6, 5, 4, 3, 2, 1, 0x11}) + block(0x42), true, 0x42},
        {"countdown 9 8 7 5, then a good block", bits_of({2, 2, 9, 8, 7, 5, 0x11}) + block(0x42), true, 0x42},
        {"countdown ending 3 2 0, then a good block",
         bits_of({2, 2, 9, 8, 7, 6, 5, 4, 3, 2, 0, 0x11}) + block(0x42), true, 0x42},
        // The hunt reads a bit before testing, also when the rejected byte was a 2: the countdown
        // right behind it is not taken, the next whole block is.
        {"countdown ending 2 2 re-enters the hunt with a 2",
         bits_of({2, 2, 9, 8, 7, 6, 5, 4, 3, 2, 2, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0x11, 0xFF}) + block(0x42), true, 0x42},
        {"no pilot at all", bits_of({0x55, 0xAA, 9, 8, 7}), false, 0},
        {"recording ends inside the countdown", bits_of({2, 2, 9, 8, 7}), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        use(c.bits);
        tg::seek_for_header();
        EXPECT_EQ(!tg::end_of_file, c.found);
        if (c.found) {
            EXPECT_EQ(tg::readbyte(), c.next_byte);
        }
    }
}

TEST_F(TurboReader, PilotOnlyMatchesOnByteBoundaries)
{
    // Each start inside a long pilot must lock onto the byte grid: the type after the countdown
    // is read whole, whatever bit the search started at.
    Bits full = bits_of(Bytes(20, 2)) + bits_of({9, 8, 7, 6, 5, 4, 3, 2, 1, 0xC3});
    for (std::size_t skip = 0; skip < 16; ++skip) {
        SCOPED_TRACE(skip);
        use(Bits(full.begin() + long(skip), full.end()));
        tg::seek_for_header();
        ASSERT_FALSE(tg::end_of_file);
        EXPECT_EQ(tg::readbyte(), 0xC3);
    }
}

}  // namespace
