// The decoding session over memory and over a descriptor: the moments its handler hears, the
// bytes it is given, skipping, ending early, the stop flag, and a recording that cannot be read.
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.hpp"
#include "turbo_tape_generator.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/tape_addresses.hpp"
#include "turbotape/io/byte_source.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

using test_support::span_of;
using test_support::Bytes;
using test_support::TurboFile;
using namespace turbotape::decode;

// Writes down every moment, and takes or skips files as told.
class Transcript final : public DecodingHandler {
public:
    // Each call of the handler adds one short text here, so a test can compare the complete order
    // of events at once, including calls that should not have come.
    std::vector<std::string> moments;
    // This list, verdicts and statistics grow together in file_read, so one index means the same
    // file in all three. Skipped files add nothing: when the first file is skipped, data[0]
    // belongs to the second.
    std::vector<std::string> data;  // of every file taken
    std::vector<Verdict> verdicts;
    std::vector<PulseStatistics> statistics;
    std::vector<bool> skip;       // by file number; files past its end are taken
    // Files are numbered from 0 in the order they are found, with skipped ones counted.
    std::optional<std::size_t> end_after;  // file_read of this file number ends the recording
    // Called in the middle of a run, before the choice between taking and skipping, so that a test
    // can set the stop flag or close the descriptor at a known moment.
    std::function<void(std::size_t)> on_found;

    void searching() override { moments.push_back("search"); }
    // The pointer returned is the decision: a writer takes the file and receives its bytes, a null
    // pointer skips it.
    turbotape::io::BufferedWriter* file_found(const FoundFile& file) override
    {
        const std::size_t number = found_++;
        EXPECT_EQ(file.format, BlockFormat::turbo_tape);
        moments.push_back("found " + file.header.name.text_without_trailing_spaces());
        if (on_found) on_found(number);
        if (number < skip.size() && skip[number]) return nullptr;
        // A new sink for each file keeps the bytes of one file out of the next. The writer refers
        // to the sink, so the sink is made first, and both are members because the session goes on
        // writing after this call has returned.
        sink_.emplace();
        writer_.emplace(*sink_);
        return &*writer_;
    }
    bool file_read(const FoundFile& file, const FileEnd& end) override
    {
        moments.push_back("read " + file.header.name.text_without_trailing_spaces());
        const auto& bytes = sink_->bytes();
        data.emplace_back(bytes.begin(), bytes.end());
        verdicts.push_back(end.verdict);
        statistics.push_back(end.statistics);
        // The counter moved on when the file was found, so the file just read has the number
        // found_ - 1. Returning false ends the recording.
        return !(end_after && *end_after == found_ - 1);
    }
    void unexpected_pulse_length(const UnexpectedPulse&) override { moments.push_back("odd pulse"); }
    void ended_before_data(const FoundFile* file) override
    {
        // A null pointer says that the recording ended before the header was complete enough to
        // give a name.
        moments.push_back(file ? "ended after " + file->header.name.text_without_trailing_spaces() : "ended in a header");
    }

private:
    std::size_t found_ = 0;
    std::optional<turbotape::io::MemorySink> sink_;
    std::optional<turbotape::io::BufferedWriter> writer_;
};

// The offset makes the first byte 3 instead of 0, and values wrap at 256: with step 5, byte 51 is
// 255 + 3 = 258, stored as 2.
Bytes counting(std::size_t n, unsigned step)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * step + 3);
    return b;
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Three files: whole, with a checksum error, cut off by the end of the recording.
std::vector<TurboFile> three_files()
{
    TurboFile bad = test_support::make_file("BAD", 0xC000, counting(300, 5));
    bad.checksum = 0x55;
    return {test_support::make_file("ONE", 0x0801, counting(2000, 3)), bad,
            test_support::make_file("CUT", 0x2000, counting(900, 7))};
}

std::string cut_wav()
{
    Bytes samples = test_support::recording_samples(three_files());
    // This takes 630 * 8 * 9 + 400 * 80 = 45360 + 32000 = 77360 samples off the end, which puts
    // the cut inside the data of CUT. A change to the size of that file or to the pulse lengths
    // can move the cut elsewhere.
    samples.resize(samples.size() - 630 * 8 * 9 - 400 * 80);
    return test_support::wav_file(samples);
}

// Holds for a recording made by cut_wav that was read to its end with no file skipped. The search
// at the end of the list is the one that finds nothing more.
void expect_three_files(const Transcript& t)
{
    const std::vector<std::string> moments = {"search", "found ONE", "read ONE", "search", "found BAD", "read BAD",
                                              "search", "found CUT", "read CUT", "search"};
    EXPECT_EQ(t.moments, moments);
    ASSERT_EQ(t.data.size(), 3u);
    const auto files = three_files();
    EXPECT_EQ(t.data[0], as_text(files[0].data));
    EXPECT_EQ(t.data[1], as_text(files[1].data));
    EXPECT_LT(t.data[2].size(), files[2].data.size());
    // The final byte is compared with itself, which leaves it out: the end of the input may have
    // filled in part of it. All bytes before it must be those that were sent.
    EXPECT_EQ(t.data[2], as_text(files[2].data).substr(0, t.data[2].size() - 1) + t.data[2].back());
    EXPECT_EQ(t.verdicts, (std::vector<Verdict>{Verdict::complete, Verdict::checksum_error, Verdict::cut_off}));
    // One pulse is counted for each bit of the 2000 data bytes, which makes 16000. Checksum and
    // header pulses are not among them.
    EXPECT_EQ(t.statistics[0].count[0] + t.statistics[0].count[1], 2000u * 8);
}

TEST(DecodingSession, MemoryAndDescriptorHearTheSameMoments)
{
    const std::string wav = cut_wav();
    const std::string tap = test_support::tap_recording(three_files());
    test_support::TempDir dir;
    // Only the WAV recording is cut. The TAP recording is whole, so its third file must be
    // complete where the WAV one is cut off.
    for (const auto& [name, bytes] : {std::pair{std::string("rec.wav"), wav}, std::pair{std::string("rec.tap"), tap}}) {
        SCOPED_TRACE(name);
        Transcript in_memory;
        DecodingSession memory(span_of(bytes));
        ASSERT_TRUE(memory.run(in_memory).ok());
        if (name == "rec.wav") expect_three_files(in_memory);
        else EXPECT_EQ(in_memory.verdicts, (std::vector<Verdict>{Verdict::complete, Verdict::checksum_error, Verdict::complete}));

        test_support::write_file(dir / name, bytes);
        turbotape::io::Descriptor fd(::open((dir / name).c_str(), O_RDONLY));
        Transcript from_file;
        // The session gets the bare descriptor number; fd stays the owner and has to remain open
        // until the run is over.
        DecodingSession file(fd.get());
        EXPECT_EQ(file.recording().kind, name == "rec.wav" ? RecordingKind::wav : RecordingKind::tap);
        ASSERT_TRUE(file.run(from_file).ok());
        // The run over memory is the reference. Equality down to the pulse statistics means that
        // reading in pieces from a file must not change a single measured pulse.
        EXPECT_EQ(from_file.moments, in_memory.moments);
        EXPECT_EQ(from_file.data, in_memory.data);
        EXPECT_EQ(from_file.verdicts, in_memory.verdicts);
        EXPECT_EQ(from_file.statistics, in_memory.statistics);
    }
}

TEST(DecodingSession, SkippedFilesAndAnEarlyEnd)
{
    const std::string wav = cut_wav();
    Transcript skipping;
    skipping.skip = {true};
    ASSERT_TRUE(DecodingSession(span_of(wav)).run(skipping).ok());
    EXPECT_EQ(skipping.moments, (std::vector<std::string>{"search", "found ONE", "search", "found BAD", "read BAD",
                                                           "search", "found CUT", "read CUT", "search"}));
    // BAD comes first among the data since ONE was skipped. Its bytes are right only if the skip
    // ended in time for BAD's header to be found.
    EXPECT_EQ(skipping.data[0], as_text(three_files()[1].data));

    // The handler ends the recording after the first file: one more search finds nothing.
    Transcript ending;
    // File 0 is ONE, so its file_read returns false although two more files follow on the tape.
    ending.end_after = 0;
    ASSERT_TRUE(DecodingSession(span_of(wav)).run(ending).ok());
    EXPECT_EQ(ending.moments, (std::vector<std::string>{"search", "found ONE", "read ONE", "search"}));
}

TEST(DecodingSession, StopFlagEndsTheRecordingOneByteIntoTheData)
{
    const std::string wav = cut_wav();
    volatile std::sig_atomic_t stop = 0;
    Transcript stopped;
    // The flag is set while ONE is being announced, before any of its data is read. The session
    // looks at the flag itself, so nothing is passed back from the handler.
    stopped.on_found = [&](std::size_t) { stop = 1; };
    ASSERT_TRUE(DecodingSession(span_of(wav), {}, stop).run(stopped).ok());
    EXPECT_EQ(stopped.moments, (std::vector<std::string>{"search", "found ONE", "read ONE", "search"}));
    ASSERT_EQ(stopped.data.size(), 1u);
    // One byte is still delivered, and the file is closed with the verdict cut_off like one whose
    // recording ended there. The handler therefore hears file_read even for a stopped file.
    EXPECT_EQ(stopped.data[0], as_text(three_files()[0].data).substr(0, 1));
    EXPECT_EQ(stopped.verdicts[0], Verdict::cut_off);
}

TEST(DecodingSession, RecordingsItCannotDecodeFailBeforeAnythingIsRead)
{
    struct Case {
        std::string bytes;
        turbotape::ErrorKind kind;
    };
    std::string other_wav = test_support::wav_file(Bytes(100, 128));
    other_wav[22] = 2;  // two channels
    const std::vector<TurboFile> one = {test_support::make_file("ONE", 0x0801, counting(20, 3))};
    const Case cases[] = {{"not a recording at all", turbotape::ErrorKind::not_recognised},
                          {other_wav, turbotape::ErrorKind::unsupported_format},
                          {test_support::tap_recording(one, 2), turbotape::ErrorKind::unsupported_format},
                          {test_support::tap_recording(one, 3), turbotape::ErrorKind::unsupported_format},
                          {test_support::tap_recording(one, 255), turbotape::ErrorKind::unsupported_format}};
    for (const Case& c : cases) {
        Transcript t;
        // Building the session does not report the problem; run returns it. The handler must not
        // have heard even the first search.
        auto run = DecodingSession(span_of(c.bytes)).run(t);
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error().kind, c.kind);
        EXPECT_TRUE(t.moments.empty());
    }
}

// The recording as WAV and as TAP, cut after its first count bytes on tape.
std::vector<std::pair<std::string, std::string>> cut_recordings(const TurboFile& f, std::size_t count)
{
    // Cutting whole tape bytes before they become pulses makes both forms end at the same place.
    // WAV stands first in the result and TAP second, an order that other tests use as an index.
    Bytes tape = test_support::file_bytes(f);
    tape.resize(count);
    const auto bits = test_support::bytes_to_bits(tape);
    return {{"WAV", test_support::wav_file(test_support::bits_to_samples(bits))},
            {"TAP", test_support::tap_file(test_support::bits_to_cycles(bits))}};
}

TEST(DecodingSession, EndInsideOrRightAfterAHeaderIsTold)
{
    const TurboFile f = test_support::make_file("GAME", 0x0801, counting(100, 3));
    const std::size_t header_start = f.pilot_length + f.header_countdown.size();  // the block type
    // The data block starts with a pilot of its own after the complete header block, so adding the
    // pilot's length gives the first byte of its countdown.
    const std::size_t data_start = test_support::header_block_bytes(f).size() + f.pilot_length;
    struct Case {
        const char* what;
        std::size_t kept;  // bytes on tape
        std::vector<std::string> moments;
    };
    // What the handler hears depends on how far the header got: nothing more than the search up to
    // the block type, "ended in a header" until the name is complete, and "ended after GAME" from
    // then on. From the block type on, the header block is 193 bytes long. "found GAME" never
    // appears, since no data begin.
    const Case cases[] = {
        {"in the pilot", f.pilot_length / 2, {"search"}},
        {"at the block type", header_start, {"search"}},
        {"in the addresses", header_start + 3, {"search", "ended in a header"}},
        {"in the name", header_start + 12, {"search", "ended in a header"}},
        {"in the filler", header_start + 100, {"search", "ended after GAME"}},
        {"right after the header block", header_start + 193, {"search", "ended after GAME"}},
        {"in the data block's countdown", data_start + 4, {"search", "ended after GAME"}},
    };
    for (const Case& c : cases) {
        for (const auto& [kind, bytes] : cut_recordings(f, c.kept)) {
            SCOPED_TRACE(std::string(c.what) + ", " + kind);
            Transcript t;
            ASSERT_TRUE(DecodingSession(span_of(bytes)).run(t).ok());
            EXPECT_EQ(t.moments, c.moments);
        }
    }
}

// A header whose end address field holds 0 above a start of more than 0 ends at 65536: its bytes
// are read, checked and cut off as those of any file, and a skip passes over them.
TEST(DecodingSession, EndAddressZeroReadsUpTo65536)
{
    TurboFile top = test_support::make_file("TOP", 0xFF00, counting(256, 5));
    // 0xFF00 + 256 is 0x10000, one more than 16 bits can hold. The generator keeps the full
    // number, and the field on the tape becomes 0.
    ASSERT_EQ(top.end, 0x10000u);
    TurboFile wrong = top;
    wrong.checksum = 0x5A;
    const TurboFile next = test_support::make_file("NEXT", 0x0801, counting(30, 7));
    // The 16-bit field holds 0 here, and the start above 0 is what makes it mean 65536. The length
    // is then 65536 - 65280 = 256. With a start of 0 the same field means an empty file.
    EXPECT_EQ(tape_end_address(turbotape::FileHeader{turbotape::AddressBytes::from(0xFF00, 0x10000), {}}), 0x10000u);
    EXPECT_EQ(tape_data_length(turbotape::FileHeader{turbotape::AddressBytes::from(0xFF00, 0x10000), {}}), 256u);
    EXPECT_EQ(tape_data_length(turbotape::FileHeader{turbotape::AddressBytes::from(0, 0), {}}), 0u);

    for (const bool tap : {false, true}) {
        SCOPED_TRACE(tap ? "TAP" : "WAV");
        const auto record = [&](const std::vector<TurboFile>& files) {
            return tap ? test_support::tap_recording(files) : test_support::wav_recording(files);
        };
        Transcript t;
        ASSERT_TRUE(DecodingSession(span_of(record({top, wrong, next}))).run(t).ok());
        EXPECT_EQ(t.verdicts, (std::vector<Verdict>{Verdict::complete, Verdict::checksum_error, Verdict::complete}));
        ASSERT_EQ(t.data.size(), 3u);
        EXPECT_EQ(t.data[0], as_text(top.data));
        EXPECT_EQ(t.data[1], as_text(top.data));

        Transcript skipping;
        skipping.skip = {true, true};
        ASSERT_TRUE(DecodingSession(span_of(record({top, wrong, next}))).run(skipping).ok());
        // NEXT is found only if each skip passes over the 256 data bytes. The wrong checksum of
        // the second file goes unnoticed, as a skipped file gets no verdict.
        EXPECT_EQ(skipping.moments, (std::vector<std::string>{"search", "found TOP", "search", "found TOP", "search",
                                                               "found NEXT", "read NEXT", "search"}));

        // Cut after 100 of its bytes: the data stop early, and the verdict says so.
        const std::string cut = cut_recordings(top, test_support::data_byte_index(top, 100))[tap ? 1 : 0].second;
        Transcript short_one;
        ASSERT_TRUE(DecodingSession(span_of(cut)).run(short_one).ok());
        ASSERT_EQ(short_one.verdicts, std::vector<Verdict>{Verdict::cut_off});
        // 100 whole bytes are on the tape. The end can add one byte that was begun, and a WAV
        // recording can lose its last pulse, so the size is given as a range around 100.
        EXPECT_LE(short_one.data[0].size(), 101u);
        EXPECT_GE(short_one.data[0].size(), 99u);
    }
}

TEST(DecodingSession, ReadFailureIsAnErrorAfterWhatWasRead)
{
    // The descriptor goes away once the first file is found: the reads behind the first block fail.
    test_support::TempDir dir;
    test_support::write_file(dir / "rec.wav", cut_wav());
    turbotape::io::Descriptor fd(::open((dir / "rec.wav").c_str(), O_RDONLY));
    DecodingSession session(fd.get());
    Transcript t;
    // Closing the descriptor here leaves the session with the samples it has already read into
    // memory. ONE therefore starts normally and breaks off when more has to be read.
    t.on_found = [&](std::size_t) { fd.reset(); };
    auto run = session.run(t);
    ASSERT_FALSE(run.ok());
    // The handler sees ONE end as if the recording were cut short; the error from run is what
    // tells a failed read from a real end.
    EXPECT_EQ(run.error().kind, turbotape::ErrorKind::cannot_read);
    EXPECT_EQ(t.moments, (std::vector<std::string>{"search", "found ONE", "read ONE", "search"}));
    EXPECT_EQ(t.verdicts, std::vector<Verdict>{Verdict::cut_off});
}

TEST(ByteSource, FailedReadIsToldApartFromTheEnd)
{
    test_support::TempDir dir;
    test_support::write_file(dir / "three", "abc");
    turbotape::io::Descriptor fd(::open((dir / "three").c_str(), O_RDONLY));
    turbotape::io::DescriptorSource whole(fd.get(), 0);
    // Looking at the available bytes does not use them up: all three are still there for skip to
    // pass over, and only then does next report the end with -1.
    EXPECT_EQ(whole.available().size(), 3u);
    whole.skip(3);
    EXPECT_EQ(whole.next(), -1);
    EXPECT_TRUE(whole.ended());
    EXPECT_FALSE(whole.failed());

    // The source is built while the descriptor is open and keeps its number. After the reset its
    // first read fails, and it looks ended just as before: next gives -1 and ended is true. Only
    // failed tells the two apart.
    turbotape::io::DescriptorSource broken(fd.get(), 0);
    fd.reset();
    EXPECT_TRUE(broken.available().empty());
    EXPECT_TRUE(broken.ended());
    EXPECT_TRUE(broken.failed());
    EXPECT_EQ(broken.next(), -1);
}

}  // namespace
