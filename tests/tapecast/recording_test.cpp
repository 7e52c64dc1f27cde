// Recordings of several inputs through the library: the order of events, the silence between
// programs, failures of the sink, and the in-memory recording against tapecast's own file.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "run_program.hpp"
#include "turbotape/encode/memory_recording.hpp"
#include "turbotape/encode/program_name.hpp"
#include "turbotape/encode/recording.hpp"
#include "turbotape/format/wav.hpp"

using namespace tapecast_test;
using turbotape::containers::ProgramEntry;
using turbotape::containers::ProgramInput;
using turbotape::encode::MemoryInput;
using turbotape::encode::SignalOptions;
using turbotape::encode::TapeFormat;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& file)
{
    return std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}

// Writes down every report as one line.
class Journal final : public turbotape::encode::RecordingObserver {
public:
    void recording_program_file(std::string_view input_name) override { lines.push_back("file " + std::string(input_name)); }
    void recording_archive_entry(std::string_view input_name, const ProgramEntry& entry) override
    {
        lines.push_back("entry " + std::string(input_name) + " " + std::to_string(entry.number));
    }
    void bytes_missing(std::string_view input_name, std::uint64_t count) override
    {
        lines.push_back("missing " + std::string(input_name) + " " + std::to_string(count));
    }
    void program_ends_at_65536(std::string_view input_name, const ProgramEntry& entry) override
    {
        lines.push_back("skipped " + std::string(input_name) + " " + std::to_string(entry.start_address));
    }
    std::vector<std::string> lines;
};

// A journal that raises a stop flag when the program it waits for is announced, as a signal
// arriving during that program would.
class StoppingJournal final : public turbotape::encode::RecordingObserver {
public:
    StoppingJournal(volatile std::sig_atomic_t& flag, unsigned stop_at) : flag_(flag), stop_at_(stop_at) {}
    void recording_archive_entry(std::string_view, const ProgramEntry& entry) override
    {
        entries.push_back(entry.number);
        if (entry.number == stop_at_) flag_ = 1;
    }
    std::vector<unsigned> entries;

private:
    volatile std::sig_atomic_t& flag_;
    unsigned stop_at_;
};

// Takes samples until it holds limit of them, then fails.
class SmallSink final : public turbotape::encode::SampleSink {
public:
    explicit SmallSink(std::size_t limit) : limit_(limit) {}
    void append(std::span<const std::uint8_t> samples) override
    {
        if (failed()) return;
        if (taken + samples.size() > limit_) return fail(turbotape::ErrorKind::cannot_write, "full");
        taken += samples.size();
    }
    std::size_t taken = 0;

private:
    std::size_t limit_;
};

// An archive of 5 slots with entries 1, 2 and 4 used; entry 2 runs past the end of the file.
std::string archive_124()
{
    std::vector<T64Record> r(5);
    r[0] = {1, 1, 0x0801, 0x0804, 0, "ONE", "abc"};
    r[1] = {1, 1, 0x1000, 0x1000 + 40, 0, "TWO", ""};
    r[2].entry_type = 0;
    r[3] = {1, 1, 0x2000, 0x2002, 0, "FOUR", "ef"};
    r[4].entry_type = 0;
    std::string archive = t64(r, 5);
    return archive + "tail";  // entry 2's data: 4 of its 40 bytes
}

Bytes record(const std::vector<MemoryInput>& inputs, SignalOptions options, Journal* journal = nullptr)
{
    auto wav = turbotape::encode::record_wav_in_memory(inputs, options, journal);
    EXPECT_TRUE(wav.ok()) << (wav.ok() ? "" : wav.error().detail);
    return wav.ok() ? *wav : Bytes{};
}

Bytes samples_of(const Bytes& wav) { return Bytes(wav.begin() + turbotape::format::wav::header_size, wav.end()); }

}  // namespace

TEST(Recording, ReportsInOrderWithOneSecondBetweenPrograms)
{
    const std::string program = prg(0x0801, pattern(10, 1));
    const std::string archive = archive_124();
    Journal journal;
    Bytes all = record({{"a.prg", bytes_of(program), {}}, {"arch.t64", bytes_of(archive), {4, 2, 3, 2}}}, {}, &journal);
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"file a.prg", "entry arch.t64 2", "missing arch.t64 34", "entry arch.t64 4"}));

    // The same programs one by one, joined by a second of silence each.
    Bytes expected = samples_of(record({{"a.prg", bytes_of(program), {}}}, {}));
    for (unsigned entry : {2u, 4u}) {
        expected.insert(expected.end(), turbotape::format::wav::sample_rate, turbotape::format::wav::silence);
        Bytes one = samples_of(record({{"arch.t64", bytes_of(archive), {entry}}}, {}));
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_TRUE(samples_of(all) == expected);
}

TEST(Recording, NothingToRecord)
{
    const std::string junk = "x";
    const std::string archive = archive_124();
    // An unrecognised file, and an archive of several used entries with none chosen.
    auto wav = turbotape::encode::record_wav_in_memory(
        std::vector<MemoryInput>{{"junk", bytes_of(junk), {}}, {"arch.t64", bytes_of(archive), {}}, {"arch.t64", bytes_of(archive), {3, 5, 9}}}, {});
    ASSERT_FALSE(wav.ok());
    EXPECT_EQ(wav.error().kind, turbotape::ErrorKind::invalid_input);
}

TEST(Recording, StopsWhenTheSinkFails)
{
    const std::string archive = archive_124();
    ProgramInput input = ProgramInput::from_memory(bytes_of(archive));
    // Room for the first program and part of the silence behind it, then for half of the second.
    Bytes first = samples_of(record({{"a", bytes_of(archive), {1}}}, {}));
    for (std::size_t limit : {first.size() + 100, first.size() + 44100 + 5000}) {
        SCOPED_TRACE(limit);
        SmallSink sink(limit);
        Journal journal;
        turbotape::encode::Recording recording(sink, {}, journal);
        const unsigned chosen[] = {1, 2, 4};
        auto result = recording.record_input(input, "arch.t64", chosen);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, turbotape::ErrorKind::cannot_write);
        // Failing in the silence, the second entry is never announced; failing in it, its missing
        // bytes are not reported.
        std::vector<std::string> expected = {"entry arch.t64 1"};
        if (limit > first.size() + 44100) expected.push_back("entry arch.t64 2");
        EXPECT_EQ(journal.lines, expected);
    }
}

TEST(Recording, InMemoryEqualsTapecastsFile)
{
    test_support::TempDir dir;
    const std::string program = prg(0x0801, pattern(700, 3));
    const std::string game = p00(name16("GAME"), 0xC000, pattern(16384, 4));
    const std::string archive = archive_124();
    const std::string solo = t64({{1, 1, 0x3000, 0x3005, 0, "SOLO", pattern(5, 5)}}, 3);
    test_support::write_file(dir / "a.prg", program);
    test_support::write_file(dir / "g.p00", game);
    test_support::write_file(dir / "arch.t64", archive);
    test_support::write_file(dir / "solo.t64", solo);
    const std::vector<MemoryInput> inputs = {{"a.prg", bytes_of(program), {}},
                                             {"arch.t64", bytes_of(archive), {1, 4}},
                                             {"g.p00", bytes_of(game), {}},
                                             {"solo.t64", bytes_of(solo), {}}};
    for (SignalOptions options : {SignalOptions{false, false}, SignalOptions{true, false}, SignalOptions{false, true},
                                  SignalOptions{true, true}, SignalOptions{false, false, TapeFormat::rom},
                                  SignalOptions{true, false, TapeFormat::rom}}) {
        const bool rom = options.format == TapeFormat::rom;
        SCOPED_TRACE(testing::Message() << "inverted " << options.inverted << ", stand-alone " << options.stand_alone
                                        << ", ROM format " << rom);
        std::vector<std::string> args;
        if (options.inverted) args.push_back("-i");
        if (options.stand_alone) args.push_back("-s");
        if (rom) args.push_back("-r");
        args.insert(args.end(), {"-o", "out", "a.prg", "arch.t64", "g.p00", "solo.t64"});
        test_support::RunOptions run;
        run.dir = dir.path();
        run.input = "1,4\n";
        auto r = test_support::run_program(TAPECAST_PATH, args, run);
        ASSERT_EQ(r.status, 0) << r.out;
        std::string file = test_support::read_file(dir / "out.wav");
        // Twice in one process, to show that nothing carries over from one recording to the next.
        for (int run_number = 0; run_number < 2; ++run_number) {
            Bytes wav = record(inputs, options);
            EXPECT_EQ(wav.size(), file.size());
            EXPECT_TRUE(std::string(wav.begin(), wav.end()) == file) << "run " << run_number;
        }
    }
}

// The ROM loads a ROM-format file itself, so the stand-alone loader is never put in front of one.
TEST(Recording, RomFormatTakesNoLoader)
{
    const std::string program = prg(0x0801, pattern(50, 1));
    const std::vector<MemoryInput> inputs = {{"a.prg", bytes_of(program), {}}};
    const Bytes rom = record(inputs, {false, false, TapeFormat::rom});
    EXPECT_TRUE(record(inputs, {false, true, TapeFormat::rom}) == rom);
}

TEST(Recording, StopFlagEndsItBeforeTheNextProgram)
{
    const std::string archive = archive_124();
    ProgramInput input = ProgramInput::from_memory(bytes_of(archive));
    const unsigned chosen[] = {1, 2, 4};
    Bytes first = samples_of(record({{"a", bytes_of(archive), {1}}}, {}));
    volatile std::sig_atomic_t stop = 0;
    turbotape::encode::WavMemorySink sink;
    StoppingJournal journal(stop, 1);
    turbotape::encode::Recording recording(sink, {}, journal, stop);
    auto result = recording.record_input(input, "arch.t64", chosen);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, turbotape::ErrorKind::interrupted);
    EXPECT_EQ(journal.entries, std::vector<unsigned>{1});
    // The program under way is finished; nothing follows it, not even the silence.
    auto wav = sink.finish();
    ASSERT_TRUE(wav.ok());
    EXPECT_TRUE(samples_of(*wav) == first);
    // Once stopped, every later input is refused at once.
    auto again = recording.record_input(input, "arch.t64", chosen);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, turbotape::ErrorKind::interrupted);
    EXPECT_EQ(journal.entries, std::vector<unsigned>{1});
}

TEST(Recording, ProgramEndingAt65536IsReportedAndLeftOut)
{
    const std::string top = prg(0xFF00, pattern(256, 1));
    const std::string top_p00 = p00(name16("TOP"), 0xFFFE, "ab");
    const std::string below = prg(0xFF00, pattern(255, 2));
    Journal journal;
    Bytes all = record({{"top.prg", bytes_of(top), {}}, {"top.p00", bytes_of(top_p00), {}}, {"below.prg", bytes_of(below), {}}},
                       {}, &journal);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"skipped top.prg 65280", "skipped top.p00 65534", "file below.prg"}));
    // No silence stands in front of the first program recorded.
    EXPECT_TRUE(samples_of(all) == samples_of(record({{"below.prg", bytes_of(below), {}}}, {})));
    auto nothing = turbotape::encode::record_wav_in_memory(std::vector<MemoryInput>{{"top.prg", bytes_of(top), {}}}, {});
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().kind, turbotape::ErrorKind::invalid_input);
}

// A program file recorded under a name of its own is the same recording as a P00 file of that
// name; a P00 file keeps the name it holds.
TEST(Recording, ProgramFileNameGoesOnTheTape)
{
    const std::string data = pattern(100, 7);
    const std::string program = prg(0x0801, data);
    const std::string named = p00(name16("HELLO"), 0x0801, data);
    const std::string other = p00(name16("OTHER"), 0x0801, data);
    turbotape::C64Name hello;
    const std::string hello_bytes = name16("HELLO");
    std::copy(hello_bytes.begin(), hello_bytes.end(), hello.bytes.begin());
    auto record_named = [&](const std::string& file) {
        turbotape::encode::WavMemorySink sink;
        turbotape::encode::RecordingObserver quiet;
        turbotape::encode::Recording recording(sink, {}, quiet);
        EXPECT_TRUE(recording.record_input(ProgramInput::from_memory(bytes_of(file)), "in", {}, hello).ok());
        auto wav = sink.finish();
        return wav.ok() ? *wav : Bytes{};
    };
    EXPECT_TRUE(record_named(program) == record({{"named.p00", bytes_of(named), {}}}, {}));
    EXPECT_TRUE(record_named(other) == record({{"other.p00", bytes_of(other), {}}}, {}));
}

TEST(ProgramName, FromTheFileName)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hello.prg", "HELLO"},
        {"games/My Game.PRG", "MY GAME"},
        {"../a.b.prg", "A.B"},
        {"noextension", "NOEXTENSION"},
        {".hidden", ".HIDDEN"},
        {"sixteen_letters_.prg", "SIXTEEN_LETTERS_"},
        {"a_much_longer_name_than_fits.prg", "A_MUCH_LONGER_NA"},
        {"caf\xc3\xa9-1.prg", "CAF\xc3\xa9-1"},
        {"x.tar.gz", "X.TAR"},
    };
    for (const auto& [file_name, name] : cases) {
        SCOPED_TRACE(file_name);
        turbotape::C64Name got = turbotape::encode::program_name_from_file_name(file_name);
        EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.end()), name16(name));
    }
}
