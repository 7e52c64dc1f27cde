// The block decoder over crafted bit streams, and whole recordings decoded in memory.
#include <csignal>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "turbo_tape_generator.hpp"
#include "decode/block_decoder.hpp"
#include "turbotape/decode/decode_recording.hpp"

namespace {

using test_support::span_of;
using test_support::Bits;
using test_support::Bytes;
using test_support::TurboFile;
using namespace turbotape::decode;

// Hands out a fixed bit stream; 0 for every bit past its end, as a TAP input.
class BitStream final : public PulseSource {
public:
    explicit BitStream(Bits bits) : bits_(std::move(bits)) {}
    int next_bit() override
    {
        // The end is noted when a bit is asked for beyond the last one, not when the last one is
        // handed out. A stream read exactly to its end therefore does not count as ended yet.
        if (next_ >= bits_.size()) {
            ended_ = true;
            return 0;
        }
        return bits_[next_++];
    }
    // Puts eight bits together with the first one read as the highest: 0,0,0,0,0,0,1,0 gives 2. If
    // the stream ends midway, the missing low bits are 0.
    std::uint8_t next_byte() override
    {
        unsigned v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 1) | unsigned(next_bit());
        return std::uint8_t(v);
    }
    // Counts real bits only, since next_ stands still once the stream has run out.
    std::size_t bits_read() const { return next_; }

private:
    Bits bits_;
    std::size_t next_ = 0;
};

Bits bits_of(const Bytes& bytes) { return test_support::bytes_to_bits(bytes); }

Bits operator+(Bits a, const Bits& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes that stand between the pilot of 2s and the block's type byte. HeaderSearch puts this
// intact countdown before types it expects to be passed over.
const Bytes countdown = {9, 8, 7, 6, 5, 4, 3, 2, 1};
// The stop flag for decoders that should run undisturbed. It has the type a signal handler may
// write to, because the decoder watches the flag while it works.
const volatile std::sig_atomic_t not_stopped = 0;

// A header block of the given type, then a block of type 0 whose first content byte is first_data.
Bits file_blocks(unsigned char header_type, unsigned char first_data)
{
    // A single content byte at 0x0801 gives the end address 0x0802, which is what HeaderSearch
    // expects. The short pilot and trailer below keep the stream small.
    TurboFile f = test_support::make_file("NAME", 0x0801, {first_data});
    f.header_type = header_type;
    f.pilot_length = 3;
    f.trailer_length = 1;
    return bits_of(test_support::file_bytes(f));
}

TEST(BlockDecoder, HeaderSearch)
{
    // Each case: bits in front of a well-formed file; the decoder must find exactly that file.
    struct Case {
        const char* what;
        Bits in_front;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"noise at an odd bit offset", Bits{1, 1, 0, 1, 1}},
        {"countdown starting with 8", bits_of({2, 2, 8, 7, 6, 5, 4, 3, 2, 1, 0x11})},
        {"countdown 9 8 7 5", bits_of({2, 2, 9, 8, 7, 5, 0x11})},
        {"countdown ending 3 2 0", bits_of({2, 2, 9, 8, 7, 6, 5, 4, 3, 2, 0, 0x11})},
        // The hunt reads a bit before testing, also when the rejected byte was a 2: the countdown
        // right behind it is not taken, the next whole block is.
        {"countdown ending 2 2 re-enters the hunt with a 2",
         bits_of({2, 2, 9, 8, 7, 6, 5, 4, 3, 2, 2, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0x11, 0xFF})},
        {"a data block (type 0) is passed over", bits_of({2, 2}) + bits_of(countdown) + bits_of({0, 0x55, 0x55})},
        {"a block of type 3 is passed over", bits_of({2, 2}) + bits_of(countdown) + bits_of({3, 0x55, 0x55})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bits in front carry no complete file, so a decoder that took them for one would fail
        // on the name, the addresses or the byte 0xA7.
        BitStream bits(c.in_front + file_blocks(1, 0xA7));
        BlockDecoder decoder(bits, not_stopped);
        auto header = decoder.next_file();
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->name.text(), "NAME            ");
        EXPECT_EQ(header->addresses.start(), 0x0801u);
        EXPECT_EQ(header->addresses.end(), 0x0802u);
        turbotape::io::MemorySink sink;
        turbotape::io::BufferedWriter out(sink);
        // The calls have a fixed order: next_file stops in front of the program bytes, read_data
        // consumes them, and finish_file gives the verdict once they are read.
        decoder.read_data(*header, out);
        // The test never flushes out itself, so this also checks that read_data hands its last
        // bytes to the sink.
        EXPECT_EQ(sink.bytes(), std::vector<std::uint8_t>{0xA7});
        EXPECT_EQ(decoder.finish_file(), Verdict::complete);
        // After the file the stream delivers nothing but zeros, and the search must come to an end
        // instead of looping.
        EXPECT_FALSE(decoder.next_file().has_value());
    }
}

TEST(BlockDecoder, HeaderTypeTwoCountsAsAHeader)
{
    // Type 2 is accepted just like type 1, while HeaderSearch shows types 0 and 3 being passed
    // over.
    BitStream bits(file_blocks(2, 0x42));
    BlockDecoder decoder(bits, not_stopped);
    EXPECT_TRUE(decoder.next_file().has_value());
}

TEST(BlockDecoder, PilotOnlyMatchesOnByteBoundaries)
{
    // Each start inside a long pilot must lock onto the byte grid, whatever bit it started at.
    TurboFile f = test_support::make_file("GRID", 0x1000, {1, 2, 3});
    f.pilot_length = 20;
    const Bits full = bits_of(test_support::file_bytes(f));
    // Sixteen starts cover each bit offset within a byte twice. A pilot byte 2 is 00000010; read
    // one bit late it looks like 00000100, which is 4, so just one of the eight alignments shows
    // 2s. At most 15 bits are lost, leaving 18 whole pilot bytes to lock onto.
    for (std::size_t skip = 0; skip < 16; ++skip) {
        SCOPED_TRACE(skip);
        BitStream bits(Bits(full.begin() + long(skip), full.end()));
        BlockDecoder decoder(bits, not_stopped);
        auto header = decoder.next_file();
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->name.text_without_trailing_spaces(), "GRID");
    }
}

TEST(BlockDecoder, HeaderWithoutAFollowingBlockIsNeverGiven)
{
    TurboFile f = test_support::make_file("ALONE", 0x0801, {1});
    f.pilot_length = 3;
    // A complete header block, then 32 zero bits in place of its data block. A header is given out
    // only once its data block has been found, so the search runs on to the end of the stream.
    BitStream bits(bits_of(test_support::header_block_bytes(f)) + bits_of(Bytes(4, 0)));
    BlockDecoder decoder(bits, not_stopped);
    EXPECT_FALSE(decoder.next_file().has_value());
    EXPECT_TRUE(decoder.ended());
}

// One file's outcome through the decoder.
struct Outcome {
    std::vector<std::uint8_t> data;
    Verdict verdict;
};

// Takes the next file through the whole sequence of calls and returns its bytes with the verdict.
// It moves the decoder on, so calling it again would read the file after that.
Outcome decode_one(BlockDecoder& decoder)
{
    auto header = decoder.next_file();
    EXPECT_TRUE(header.has_value());
    // The failed expectation above does not leave the function, so this return keeps the missing
    // header from being dereferenced.
    if (!header) return {{}, Verdict::cut_off};
    turbotape::io::MemorySink sink;
    turbotape::io::BufferedWriter out(sink);
    decoder.read_data(*header, out);
    Verdict v = decoder.finish_file();
    return {sink.bytes(), v};
}

TEST(BlockDecoder, Verdicts)
{
    const Bytes data = {10, 20, 30, 40, 50};
    TurboFile good = test_support::make_file("GOOD", 0x0801, data);
    good.pilot_length = 3;
    good.trailer_length = 1;
    TurboFile bad = good;
    // Only the stored checksum changes, so the file is still read to its end and differs from the
    // good one in its verdict alone.
    bad.checksum = 0x77;
    const Bits good_bits = bits_of(test_support::file_bytes(good));
    {
        BitStream bits(bits_of(test_support::file_bytes(bad)));
        BlockDecoder decoder(bits, not_stopped);
        Outcome o = decode_one(decoder);
        EXPECT_EQ(o.verdict, Verdict::checksum_error);
        EXPECT_EQ(o.data, data);  // the bytes are kept all the same
    }
    // With five data bytes k runs from 0 to 5, and 5 stands for the checksum byte.
    for (std::size_t k = 0; k <= data.size(); ++k) {
        // Cut inside program byte k (k == size: inside the checksum byte).
        SCOPED_TRACE(k);
        // Three bits of byte k remain, so the cut falls inside the byte and never on a boundary.
        const std::size_t cut_at = test_support::data_byte_index(good, k) * 8 + 3;
        BitStream bits(Bits(good_bits.begin(), good_bits.begin() + long(cut_at)));
        BlockDecoder decoder(bits, not_stopped);
        Outcome o = decode_one(decoder);
        EXPECT_EQ(o.verdict, Verdict::cut_off);
        // The byte during which the recording ended is kept, completed with zero bits.
        ASSERT_EQ(o.data.size(), std::min(k + 1, data.size()));
        // Compares the whole bytes only. The broken one usually differs: for k = 1 the first three
        // bits of 20 (00010100) are 000, and the byte is kept as 0.
        EXPECT_TRUE(std::equal(o.data.begin(), o.data.begin() + long(std::min(k, data.size())), data.begin()));
    }
}

TEST(BlockDecoder, SkipReadsPastDataAndChecksum)
{
    // Data made of pilot bytes would look like the start of a block to a search that began inside
    // it, so the skip has to go by the length in the header.
    TurboFile first = test_support::make_file("ONE", 0x0801, Bytes(300, 0x02));  // pilot bytes as data
    first.pilot_length = 3;
    // With no trailer the second file's pilot follows the checksum directly, leaving no padding
    // between the files.
    first.trailer_length = 0;
    TurboFile second = test_support::make_file("TWO", 0x0801, {9});
    second.pilot_length = 3;
    BitStream bits(bits_of(test_support::file_bytes(first)) + bits_of(test_support::file_bytes(second)));
    BlockDecoder decoder(bits, not_stopped);
    auto header = decoder.next_file();
    ASSERT_TRUE(header.has_value());
    const std::size_t before = bits.bits_read();
    decoder.skip_file(*header);
    // 300 data bytes and the checksum byte, 301 * 8 = 2408 bits. Bits are counted from after
    // next_file, so pilot and header play no part.
    EXPECT_EQ(bits.bits_read() - before, 301u * 8);
    auto next = decoder.next_file();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->name.text_without_trailing_spaces(), "TWO");
}

TEST(BlockDecoder, StopFlagAndStopEndTheRecording)
{
    TurboFile f = test_support::make_file("DATA", 0x0801, Bytes(50, 0x33));
    f.pilot_length = 3;
    const Bits one = bits_of(test_support::file_bytes(f));
    {
        volatile std::sig_atomic_t flag = 0;
        // The file is there twice, so that a whole second file still lies ahead when the decoder
        // is stopped. An empty result from next_file then comes from the stop and not from a lack
        // of bits.
        BitStream bits(one + one);
        BlockDecoder decoder(bits, flag);
        auto header = decoder.next_file();
        ASSERT_TRUE(header.has_value());
        flag = 1;  // as the interrupt handler would, during the data
        turbotape::io::MemorySink sink;
        turbotape::io::BufferedWriter out(sink);
        decoder.read_data(*header, out);
        EXPECT_EQ(sink.bytes().size(), 1u);  // flushed: the byte read before the flag was seen
        EXPECT_EQ(decoder.finish_file(), Verdict::cut_off);
        EXPECT_FALSE(decoder.next_file().has_value());
    }
    {
        BitStream bits(one + one);
        BlockDecoder decoder(bits, not_stopped);
        EXPECT_EQ(decode_one(decoder).verdict, Verdict::complete);
        // stop() has the same effect as the flag, here between two files: the first one keeps its
        // complete verdict and the second is not looked for.
        decoder.stop();
        EXPECT_FALSE(decoder.next_file().has_value());
    }
}

TEST(BlockDecoder, DataStatisticsAreMeasuredAfresh)
{
    // 0xFF and 0x00 give eight 1 bits and eight 0 bits, which makes the expected counts easy to
    // tell from those of pilot, header or checksum.
    TurboFile f = test_support::make_file("S", 0x0801, {0xFF, 0x00});
    f.pilot_length = 3;
    test_support::Bytes samples = test_support::recording_samples({f, f});
    const std::string wav = test_support::wav_file(samples);
    auto decoded = decode_recording({reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()});
    ASSERT_TRUE(decoded.ok());
    ASSERT_EQ(decoded->files.size(), 2u);
    for (const DecodedFile& file : decoded->files) {
        // The second file must show 8 and 8 again; totals carried over from the first would show
        // 16.
        EXPECT_EQ(file.statistics.count, (std::array<std::uint64_t, 2>{8, 8}));
        // Where one pulse ends and the next begins shifts by a sample between neighbours of two lengths.
        EXPECT_EQ(file.statistics.samples[0] + file.statistics.samples[1], 8u * 9 + 8u * 15);
    }
}

// Takes whole writes while they fit in its room, then refuses every one.
class LimitedSink final : public turbotape::io::ByteSink {
public:
    explicit LimitedSink(std::size_t room) : room_(room) {}
    bool write(std::span<const std::uint8_t> bytes) override
    {
        // Refused writes are counted too, which lets the test see whether the writer tries again
        // after a failure.
        ++writes;
        // A write that does not fit is refused as a whole, so kept never holds part of a buffer.
        if (bytes.size() > room_) return false;
        room_ -= bytes.size();
        kept.insert(kept.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::vector<std::uint8_t> kept;
    int writes = 0;

private:
    std::size_t room_;
};

TEST(BufferedWriter, WritesWholeBuffersAndDropsEverythingAfterAFailure)
{
    constexpr std::size_t block = turbotape::io::BufferedWriter::buffer_size;
    // Three full buffers and 5 bytes over, so both the automatic writes and the final flush have
    // something to do.
    std::vector<std::uint8_t> bytes(3 * block + 5);
    // The values change from byte to byte, so a lost or repeated one shows up in the comparison.
    // They wrap at 256: i = 20 gives 260, stored as 4.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 13);
    {
        LimitedSink sink(bytes.size());
        turbotape::io::BufferedWriter out(sink);
        out.write(bytes);
        EXPECT_EQ(sink.writes, 3);  // nothing goes out before a buffer is full
        EXPECT_TRUE(out.flush());
        EXPECT_TRUE(out.flush());  // an empty buffer writes nothing
        // Three full buffers and one flush of the last 5 bytes; the second flush added no write.
        EXPECT_EQ(sink.writes, 4);
        EXPECT_EQ(sink.kept, bytes);
    }
    {
        LimitedSink sink(block);  // room for the first buffer only
        turbotape::io::BufferedWriter out(sink);
        out.write(bytes);
        EXPECT_TRUE(out.failed());
        // The failure sticks: flush reports it again although the refused write happened earlier,
        // inside write.
        EXPECT_FALSE(out.flush());
        // One accepted and one refused. The third buffer and the 5 bytes left over never reach the
        // sink.
        EXPECT_EQ(sink.writes, 2);  // after the failed write nothing more is tried
        EXPECT_EQ(sink.kept, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + long(block)));
    }
}

TEST(DecodeRecording, WavAndTapGiveTheSameFilesTwiceOver)
{
    TurboFile bad = test_support::make_file("BAD", 0xC000, {7, 7, 7});
    bad.checksum = 0;
    const std::vector<TurboFile> files = {test_support::make_file("FIRST", 0x0801, {1, 2, 3, 4}), bad,
                                          test_support::make_file("LAST", 0x1000, Bytes(1000, 0x5A))};
    const std::string recordings[] = {test_support::wav_recording(files), test_support::wav_recording(files, true),
                                      test_support::tap_recording(files, 0), test_support::tap_recording(files, 1)};
    for (const std::string& recording : recordings) {
        // Decoding the same bytes again must give the same files, so nothing may be carried over
        // from one call to the next.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(testing::Message() << "recording of " << recording.size() << " bytes, run " << run);
            // The second recording is the one made inverted, and it is recognised by its address.
            // This works because the loop variable is a reference; a copy would never have the
            // address of an array element.
            const bool inverted = &recording == &recordings[1];
            auto decoded = decode_recording(span_of(recording), inverted);
            ASSERT_TRUE(decoded.ok());
            ASSERT_EQ(decoded->files.size(), files.size());
            for (std::size_t i = 0; i < files.size(); ++i) {
                const DecodedFile& got = decoded->files[i];
                EXPECT_EQ(got.header.name.bytes, files[i].name);
                EXPECT_EQ(got.header.addresses.start(), files[i].start);
                EXPECT_EQ(got.header.addresses.end(), files[i].end);
                // Checked for the file with the wrong checksum as well: its bytes are returned in
                // full, and only the verdict sets it apart.
                EXPECT_EQ(got.data, files[i].data);
                EXPECT_EQ(got.verdict, i == 1 ? Verdict::checksum_error : Verdict::complete);
            }
        }
    }
}

TEST(DecodeRecording, RecordingCutInsideTheLastFile)
{
    const std::vector<TurboFile> files = {test_support::make_file("ONE", 0x0801, Bytes(100, 1)),
                                          test_support::make_file("TWO", 0x0801, Bytes(100, 2))};
    std::string tap = test_support::tap_recording(files);
    // 630 * 8 = 5040 pulses take away the trailer. The further 400 are 50 bytes' worth, the
    // checksum and then the last part of the 100 data bytes.
    tap.resize(tap.size() - 630 * 8 - 400);  // past the trailer's pulses, into the second file's data
    auto decoded = decode_recording(span_of(tap));
    ASSERT_TRUE(decoded.ok());
    // A file cut off in its data is still listed, with the bytes that were read, and does not turn
    // the whole decoding into an error.
    ASSERT_EQ(decoded->files.size(), 2u);
    EXPECT_EQ(decoded->files[0].verdict, Verdict::complete);
    EXPECT_EQ(decoded->files[1].verdict, Verdict::cut_off);
    EXPECT_LT(decoded->files[1].data.size(), 100u);
}

TEST(DecodeRecording, RefusesWhatIsNoRecording)
{
    // A WAV file without samples is enough here, because the refusal depends on the header.
    std::string other = test_support::wav_file({});
    other[22] = 2;  // two channels
    auto refused = decode_recording(span_of(other));
    ASSERT_FALSE(refused.ok());
    // The two refusals are told apart: a WAV file of a kind that cannot be decoded is
    // unsupported_format, while bytes that match no known recording type are not_recognised.
    EXPECT_EQ(refused.error().kind, turbotape::ErrorKind::unsupported_format);
    auto unknown = decode_recording(span_of("hello"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, turbotape::ErrorKind::not_recognised);
}

}  // namespace
