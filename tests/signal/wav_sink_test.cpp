/*
 * Feeds sample chunks to a memory sink and a file sink and checks the WAV bytes or the error each
 * ends with. A test appends, may look at health() in between, then calls finish(), which hands
 * over the result or the error. The memory sink serves as reference for the file sink, so its own
 * header and samples are checked byte by byte first. The size limit tests reach 4 GiB by moving
 * the descriptor or stretching the file, without writing that much.
 */
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "render.hpp"
#include "run_program.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/format/wav.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

using signal_test::Samples;
using turbotape::ErrorKind;
using turbotape::encode::WavFileSink;
using turbotape::encode::WavMemorySink;

// A scratch file open for writing at a given position, removed with the folder.
struct ScratchOutput {
    // The order of the members matters: name is built from dir and fd from name, and destruction
    // runs backwards, so fd goes before the folder is removed.
    test_support::TempDir dir;
    std::string name = (dir / "out.wav").string();
    turbotape::io::Descriptor fd{::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)};
    explicit ScratchOutput(off_t position = 44) { ::lseek(fd.get(), position, SEEK_SET); }
};

void append(turbotape::encode::SampleSink& sink, const Samples& samples) { sink.append(samples); }

TEST(WavFileName, SuffixRule)
{
    struct Case {
        const char* argument;
        const char* name;
    };
    // Only an all-lower or all-upper suffix counts as present, so "tape.Wav" gets another one. A
    // bare ".wav" has no stem in front and is extended too.
    const Case cases[] = {
        {"tape", "tape.wav"},          {"TAPE.WAV", "TAPE.WAV"},  {"tape.wav", "tape.wav"},
        {"tape.Wav", "tape.Wav.wav"},  {".wav", ".wav.wav"},      {"a.wav", "a.wav"},
        {"", ".wav"},                  {"dir/x.wav", "dir/x.wav"}, {"tape.wav.bak", "tape.wav.bak.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(turbotape::encode::wav_file_name(c.argument), c.name);
    }
}

TEST(WavMemorySink, HeaderFieldsAndTemplate)
{
    WavMemorySink sink;
    append(sink, Samples(1000, 77));
    auto file = sink.finish();
    ASSERT_TRUE(file.ok());
    // L = 1044: RIFF size 1036 (0x040C), data size 1000 (0x03E8).
    const Samples header = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                            16,  0,   0,   0,   1,    0,    1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0,
                            1,   0,   8,   0,   'd',  'a',  't', 'a', 0xE8, 0x03, 0, 0};
    // This has to be an ASSERT, because the next two checks step 44 bytes into the file.
    ASSERT_EQ(file->size(), 1044u);
    EXPECT_EQ(Samples(file->begin(), file->begin() + 44), header);
    EXPECT_EQ(Samples(file->begin() + 44, file->end()), Samples(1000, 77));

    // Nothing appended: the header alone.
    WavMemorySink empty;
    auto bare = empty.finish();
    ASSERT_TRUE(bare.ok());
    const auto header_only = turbotape::format::wav::make_header(44);
    EXPECT_EQ(*bare, std::vector<std::uint8_t>(header_only.begin(), header_only.end()));
}

TEST(WavMemorySink, StopsAtTheLengthItWasGiven)
{
    // The length covers the whole file, header included: 44 + 1000 leaves room for exactly 1000
    // samples.
    WavMemorySink sink(44 + 1000);
    append(sink, Samples(1000, 1));
    EXPECT_TRUE(sink.health().ok());
    append(sink, Samples(1, 2));  // one sample past the length
    EXPECT_EQ(sink.health().error().kind, turbotape::ErrorKind::limit_reached);
    EXPECT_EQ(sink.finish().error().kind, turbotape::ErrorKind::limit_reached);
}

TEST(WavFileSink, BytesEqualTheMemorySinksWhateverTheChunks)
{
    // Chunks smaller than, equal to and larger than the buffer, and a run of single samples.
    const std::size_t sizes[] = {1, 7, 65535, 1, 65536, 200000, 3, 65536 * 2 + 5, 1, 1, 1, 4096};
    // Chunks start at from % 65536, at most 65535, and the longest is 200000, so no span runs past
    // these 265536 bytes.
    std::string pattern = signal_test::pattern_bytes(65536 + 200000);
    ScratchOutput out;
    WavFileSink file_sink(out.fd.get());
    WavMemorySink memory_sink;
    std::size_t from = 0;
    for (std::size_t n : sizes) {
        // After chunks of 1, 7 and 65535 samples from is 65543, so the fourth chunk starts at
        // pattern byte 7.
        auto p = reinterpret_cast<const std::uint8_t*>(pattern.data()) + from % 65536;
        file_sink.append(std::span(p, n));
        memory_sink.append(std::span(p, n));
        from += n;
    }
    // The file is read back only after finish(), since samples may wait in the sink's buffer until
    // then.
    ASSERT_TRUE(file_sink.finish().ok());
    auto memory = memory_sink.finish();
    ASSERT_TRUE(memory.ok());
    std::string written = test_support::read_file(out.name);
    EXPECT_EQ(written.size(), memory->size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files, 466259 bytes each.
    EXPECT_TRUE(written == std::string(memory->begin(), memory->end()));
}

TEST(WavFileSink, FailedWriteIsKeptAndDropsTheRest)
{
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // Past the buffer a write is due at once; within it, only when the header is.
    for (std::size_t size : {std::size_t(100000), std::size_t(100)}) {
        SCOPED_TRACE(size);
        turbotape::io::Descriptor full(::open("/dev/full", O_WRONLY));
        ASSERT_TRUE(full.is_open());
        WavFileSink sink(full.get());
        append(sink, Samples(size, 128));
        // The comparison yields the expected health: 100000 samples must already have met the full
        // device, 100 must still be waiting in the buffer.
        EXPECT_EQ(sink.health().ok(), size < WavFileSink::buffer_size);
        auto finished = sink.finish();
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(finished.error().kind, ErrorKind::cannot_write);
        EXPECT_FALSE(sink.health().ok());
    }
}

TEST(WavFileSink, StopsAtTheFourGibibyteLimit)
{
    // Stand in for 4 GiB of samples already written: the sink starts where the descriptor stands.
    ScratchOutput out(off_t(UINT32_MAX) - 10);
    WavFileSink sink(out.fd.get());
    // The sink starts at 4294967285, so ten samples bring the length to exactly UINT32_MAX, which
    // is still accepted; the next one is refused.
    append(sink, Samples(10, 128));
    EXPECT_TRUE(sink.health().ok());
    append(sink, Samples(1, 128));
    ASSERT_FALSE(sink.health().ok());
    EXPECT_EQ(sink.health().error().kind, ErrorKind::limit_reached);
    auto finished = sink.finish();
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().kind, ErrorKind::limit_reached);
}

TEST(WavFileSink, HeaderIsRefusedForAFileBeyondTheLimit)
{
    ScratchOutput out;
    // ftruncate stretches the file to 4294967296 bytes but leaves the position at 44. With nothing
    // appended either, the refusal can come only from the size of the file.
    ASSERT_EQ(::ftruncate(out.fd.get(), off_t(UINT32_MAX) + 1), 0);
    WavFileSink sink(out.fd.get());
    auto finished = sink.finish();
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().kind, ErrorKind::limit_reached);
}

}  // namespace
