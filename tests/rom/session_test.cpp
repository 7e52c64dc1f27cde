// ROM-format files through the decoding session, beside Turbo Tape files on one recording: each in
// its place, with its type, bytes and verdict, repairs from the second copy included; and the
// session without the option, which passes over them as it always did.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "rom_fixtures.hpp"
#include "run_program.hpp"
#include "turbo_tape_generator.hpp"
#include "turbotape/containers/p00_naming.hpp"
#include "turbotape/decode/decode_recording.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/encode/memory_recording.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

using namespace turbotape::decode;
using rom_test::Bytes;
using rom_test::Input;
using test_support::span_of;
using test_support::RomTapeFile;
using test_support::TurboFile;

// A ROM-format file on the recording, as laid out and damaged: the pulses of copies in a row may
// give way to a break in the signal (one pulse of 20000 cycles), and keep_pulses cuts the
// recording there (the part is then the last one).
struct RomPart {
    RomTapeFile file;
    // Damage to single bits sits in here, as layout.flips, so it is already in the pulses when the
    // cuts and losses below are made.
    test_support::RomLayout layout = {};
    // The first and the last copy lost, each counted as block * 2 + copy.
    std::optional<std::pair<std::size_t, std::size_t>> lost_copies = std::nullopt;
    // Counts pulses from the start of this part, without the silence in front of it. Nothing keeps
    // the whole part.
    std::optional<std::size_t> keep_pulses = std::nullopt;
};
using Part = std::variant<RomPart, TurboFile>;

// Gives the pulses of a part together with the places where its copies start and end. recording()
// renders from it, and the tests take their cutting points from it, so that both count the same
// pulses. Neither lost_copies nor keep_pulses is applied here.
test_support::RomPulseStream stream_of(const RomPart& part)
{
    return test_support::rom_pulses(test_support::rom_blocks(part.file), part.layout);
}

// The parts one after another, half a second of silence in front of each.
std::string recording(const std::vector<Part>& parts, Input input)
{
    // Only one of the two lists is filled: cycles for the TAP inputs, samples for the WAV ones.
    // The polarity matters to the samples alone.
    const bool tap = input == Input::tap_v1 || input == Input::tap_v0;
    const bool inverted = input == Input::wav_inverted;
    std::vector<std::uint32_t> cycles;
    Bytes samples;
    for (const Part& part : parts) {
        // One long pulse of 492624 cycles, half a second at the PAL clock of 985248 Hz. The WAV
        // branch adds 22050 samples at 128, the middle of the unsigned 8-bit range, which is the
        // same half second at 44100 Hz.
        if (tap) cycles.push_back(985248 / 2);
        else samples.resize(samples.size() + 22050, 128);
        if (const auto* turbo = std::get_if<TurboFile>(&part)) {
            if (tap) {
                const auto more = test_support::bits_to_cycles(test_support::bytes_to_bits(test_support::file_bytes(*turbo)));
                cycles.insert(cycles.end(), more.begin(), more.end());
            } else {
                const Bytes more = test_support::file_samples(*turbo, inverted);
                samples.insert(samples.end(), more.begin(), more.end());
            }
            continue;
        }
        // Turbo Tape parts have gone on to the next round by now, so the variant must hold a
        // RomPart and std::get cannot throw.
        const RomPart& rom = std::get<RomPart>(part);
        const test_support::RomPulseStream stream = stream_of(rom);
        std::vector<std::uint32_t> more = test_support::rom_cycles(stream.pulses);
        // The cut comes before the loss of copies. A part that uses both must therefore keep
        // enough pulses to reach past the last lost copy, as the positions below are those of the
        // uncut stream.
        if (rom.keep_pulses) more.resize(*rom.keep_pulses);
        if (rom.lost_copies) {
            // The copies count through the blocks: 0 and 1 are the header's, 2 and 3 the data
            // block's. {2, 2} thus loses only the data block's first copy, and {2, 3} loses the
            // data block altogether while the header stays whole.
            const auto from = more.begin() + std::ptrdiff_t(stream.copy_start[rom.lost_copies->first]);
            more.erase(from, more.begin() + std::ptrdiff_t(stream.copy_end[rom.lost_copies->second]));
            more.insert(from, 20000);
        }
        if (tap) {
            cycles.insert(cycles.end(), more.begin(), more.end());
        } else {
            // The samples are made from the pulses after cutting and losing, so a WAV file carries
            // the same damage as a TAP file of the same parts.
            const Bytes signal = test_support::rom_samples(more, inverted);
            samples.insert(samples.end(), signal.begin(), signal.end());
        }
    }
    if (tap) return test_support::tap_file(cycles, input == Input::tap_v1 ? 1 : 0);
    // A WAV recording ends in another half second of silence, a TAP recording with its last pulse.
    // A part cut by keep_pulses is therefore followed by silence in the one and by the end of the
    // file in the other.
    samples.resize(samples.size() + 22050, 128);
    return test_support::wav_file(samples);
}

// What the handler heard of one file.
struct Heard {
    // The fields are copies, so a test can look at them after the session and its handler are
    // gone. expect_files() compares neither the addresses nor the statistics; tests that care
    // about those check them on their own.
    BlockFormat format;
    std::optional<RomFileType> rom_type;
    std::string name;
    unsigned start, end;
    Bytes data;
    Verdict verdict;
    bool repaired;
    std::vector<std::size_t> repaired_positions, repaired_header_positions;
    PulseStatistics statistics;
};

// What a session's handler heard, in order.
struct Outcome {
    // Holds "search", "found NAME" and "read NAME" in the order of the calls. A file that was
    // skipped has a "found" without a "read".
    std::vector<std::string> moments;
    std::vector<Heard> files;
};

// Writes down every moment and every file; skips files or ends the recording as told.
class Transcript final : public DecodingHandler, public Outcome {
public:
    std::vector<std::string> skip;          // names of files not taken
    std::optional<std::string> end_after;  // the file whose file_read ends the recording

    void searching() override { moments.push_back("search"); }
    // Returning a writer takes the file, returning null passes over it. The moment is noted before
    // that choice, so skipped files show up in the transcript too.
    turbotape::io::BufferedWriter* file_found(const FoundFile& file) override
    {
        const std::string name = file.header.name.text_without_trailing_spaces();
        moments.push_back("found " + name);
        // The two fields must agree: a ROM type is there exactly when the format is ROM.
        EXPECT_EQ(file.rom_type.has_value(), file.format == BlockFormat::rom) << name;
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) return nullptr;
        // Each file taken gets a new sink, so its bytes do not run on from those of the file
        // before.
        sink_.emplace();
        writer_.emplace(*sink_);
        return &*writer_;
    }
    // Relies on file_found() having returned a writer for this same file, as the bytes come from
    // the sink set up there. They are read from the sink and not through the writer, so they are
    // complete only when the session has passed on everything it buffered.
    bool file_read(const FoundFile& file, const FileEnd& end) override
    {
        const std::string name = file.header.name.text_without_trailing_spaces();
        moments.push_back("read " + name);
        files.push_back({file.format, file.rom_type, name, file.header.addresses.start(), file.header.addresses.end(),
                         Bytes(sink_->bytes().begin(), sink_->bytes().end()), end.verdict, end.repaired,
                         end.repaired_positions, end.repaired_header_positions, end.statistics});
        // An end_after without a value differs from every name, so by default the answer is true
        // and the session goes on.
        return end_after != name;
    }

private:
    // Declared before the writer because members are destroyed in reverse order: the writer, which
    // is built on this sink, goes first.
    std::optional<turbotape::io::MemorySink> sink_;
    std::optional<turbotape::io::BufferedWriter> writer_;
};

// Runs one session over a recording in memory and keeps what was heard. Returning the Transcript
// as an Outcome keeps only the moments and files; its sink and writer stay behind. The polarity
// follows from the input kind, so a caller cannot give one that does not fit the recording.
Outcome run_session(const std::string& file, Input input, bool rom_format)
{
    DecodingSession session(span_of(file), {.inverted = input == Input::wav_inverted, .rom_format = rom_format});
    Transcript transcript;
    const auto run = session.run(transcript);
    // An ASSERT would need a function returning void, so a failed run is only noted here and the
    // caller still gets what was heard up to then.
    EXPECT_TRUE(run.ok()) << run.error().detail;
    return transcript;
}

// Turns a verdict into words, so that a failed comparison prints something readable. The question
// mark is reached only by a value outside the three cases.
const char* verdict_text(Verdict verdict)
{
    switch (verdict) {
    case Verdict::complete: return "complete";
    case Verdict::checksum_error: return "checksum error";
    case Verdict::cut_off: return "cut off";
    }
    return "?";
}

// What a file should come back as.
struct Expected {
    std::string name;
    std::optional<RomFileType> rom_type;  // nothing: a Turbo Tape file
    Bytes data;
    // The defaults describe a file that came through undamaged, so a table entry needs to spell
    // out only what differs. The text must match verdict_text() letter for letter.
    const char* verdict = "complete";
    bool repaired = false;
    std::vector<std::size_t> repaired_positions = {};
    std::vector<std::size_t> repaired_header_positions = {};
};

// Compares a session with the files it should have given, and derives the full list of moments
// from them. It fits only sessions whose handler took every file and never ended the recording.
void expect_files(const Outcome& t, const std::vector<Expected>& expected)
{
    // Leaves the function on a difference, so the loop below cannot index past the files heard.
    ASSERT_EQ(t.files.size(), expected.size());
    std::vector<std::string> moments = {"search"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const Heard& got = t.files[i];
        const Expected& want = expected[i];
        EXPECT_EQ(got.name, want.name);
        // The expected format is not listed separately but follows from whether a ROM type is
        // expected.
        EXPECT_EQ(got.format, want.rom_type ? BlockFormat::rom : BlockFormat::turbo_tape);
        EXPECT_EQ(got.rom_type, want.rom_type);
        EXPECT_EQ(got.data, want.data);
        EXPECT_STREQ(verdict_text(got.verdict), want.verdict);
        EXPECT_EQ(got.repaired, want.repaired);
        EXPECT_EQ(got.repaired_positions, want.repaired_positions);
        EXPECT_EQ(got.repaired_header_positions, want.repaired_header_positions);
        // Each file adds three moments, the last being the search for the next one. For files A
        // and B the list is search, found A, read A, search, found B, read B, search.
        moments.insert(moments.end(), {"found " + want.name, "read " + want.name, "search"});
    }
    EXPECT_EQ(t.moments, moments);
}

// Lists 0 to count - 1, for a block in which no byte came from the first copy: 300 bytes give the
// positions 0 to 299.
std::vector<std::size_t> every_position(std::size_t count)
{
    std::vector<std::size_t> positions(count);
    for (std::size_t i = 0; i < count; ++i) positions[i] = i;
    return positions;
}

// Flips the lowest bit of one byte, just as a RomBitFlip with the mask 1 does to the signal, to
// give the bytes expected when that damage cannot be mended. The data comes by value, so the
// shared constants below stay as they are; at must lie within it.
Bytes flipped(Bytes data, std::size_t at)
{
    data[at] ^= 1;
    return data;
}

// The files every mixed case draws on.
const Bytes rom_code = rom_test::test_data(300, 1);
// The five sets differ in length as well as in their second argument, so a file delivered in the
// place of another fails the comparison.
const Bytes rom_basic = rom_test::test_data(500, 2);
const Bytes rom_data = rom_test::test_data(400, 3);
const Bytes turbo_one = rom_test::test_data(700, 4);
const Bytes turbo_two = rom_test::test_data(250, 5);

// The type is the byte as the tape header holds it. The tables below expect 3 to come back as
// program, 1 as relocatable_program and 4 as data_file.
RomPart rom_program(const char* name, std::uint8_t type, unsigned start, const Bytes& data)
{
    return {RomTapeFile{type, start, test_support::name_bytes(name), data}};
}

// Each flip names the block (0 the header, 1 the data), the copy (0 or 1), the byte within it and
// a mask of the bits to turn over. The given list replaces flips already set. The part is a copy,
// so the caller's stays undamaged.
RomPart damaged(RomPart part, std::vector<test_support::RomBitFlip> flips)
{
    part.layout.flips = std::move(flips);
    return part;
}

TurboFile turbo(const char* name, unsigned start, const Bytes& data) { return test_support::make_file(name, start, data); }

constexpr auto program = RomFileType::program;
constexpr auto relocatable = RomFileType::relocatable_program;
constexpr auto data_file = RomFileType::data_file;

// ROM-format files of every type between Turbo Tape files: one repaired in its data, one in its
// header (the second copy's bytes where the first copy's check bits fail), a data file.
std::vector<Part> mixed_parts()
{
    // The order is relied on elsewhere: tests pick the Turbo Tape files by the indices 1 and 4,
    // and mixed_files() lists the same order. The flips in BASIC hit byte 17 of the data block's
    // first copy and byte 6 of the header's first copy, which are the positions mixed_files()
    // expects as repaired.
    return {rom_program("CODE", 3, 0xC000, rom_code),
            turbo("TURBO ONE", 0x0801, turbo_one),
            damaged(rom_program("BASIC", 1, 0x0801, rom_basic), {{1, 0, 17, 1}, {0, 0, 6, 4}}),
            RomPart{RomTapeFile{4, 0x033C, test_support::name_bytes("RECORDS"), rom_data}},
            turbo("TURBO TWO", 0x4000, turbo_two)};
}

std::vector<Expected> mixed_files()
{
    // The repaired file must come back with its original bytes and the verdict "complete"; only
    // the repair marks tell it from an undamaged one. RECORDS is compared with what
    // data_file_bytes() makes of its data, not with the data itself.
    return {{"CODE", program, rom_code},
            {"TURBO ONE", std::nullopt, turbo_one},
            {"BASIC", relocatable, rom_basic, "complete", true, {17}, {6}},
            {"RECORDS", data_file, rom_test::data_file_bytes(rom_data)},
            {"TURBO TWO", std::nullopt, turbo_two}};
}

const Input every_input[] = {Input::tap_v1, Input::tap_v0, Input::wav, Input::wav_inverted};

TEST(RomFormatSession, MixedRecordingsInRecordingOrder)
{
    for (Input input : every_input) {
        SCOPED_TRACE(rom_test::input_name(input));
        const std::string file = recording(mixed_parts(), input);
        const Outcome both = run_session(file, input, true);
        expect_files(both, mixed_files());
        EXPECT_EQ(both.files[2].start, 0x0801u);
        // The end address is one past the last byte: 0x0801 plus 500 bytes gives 0x09F5.
        EXPECT_EQ(both.files[2].end, 0x0801u + 500);
        EXPECT_EQ(both.files[3].start, 0x033Cu);  // a data file's addresses as its header holds them

        // Without the option the ROM-format files are passed over as they always were: the same
        // moments, bytes, verdicts and pulse statistics as from the Turbo Tape files alone.
        const Outcome without = run_session(file, input, false);
        // The comparison recording holds the two Turbo Tape parts alone, made for the same input
        // kind, so only the ROM-format signals between them differ.
        const Outcome turbo_alone = run_session(recording({mixed_parts()[1], mixed_parts()[4]}, input), input, false);
        // Equal moments also mean that no additional search is reported for the ROM-format files
        // passed over.
        EXPECT_EQ(without.moments, turbo_alone.moments);
        ASSERT_EQ(without.files.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(without.files[i].data, turbo_alone.files[i].data);
            EXPECT_EQ(without.files[i].verdict, turbo_alone.files[i].verdict);
            EXPECT_EQ(without.files[i].statistics, turbo_alone.files[i].statistics);
            // and the option leaves the Turbo Tape files as they are
            EXPECT_EQ(both.files[i * 3 + 1].statistics, turbo_alone.files[i].statistics);
        }
    }
}

TEST(RomFormatSession, HalfPulseTapFilesAreRefusedEitherWay)
{
    // A TAP file of version 2 stores half pulses, which neither decoder reads: the session refuses
    // it before reading, with the option or without.
    std::string file = recording(mixed_parts(), Input::tap_v1);
    // The version follows the 12-byte signature at the start of a TAP file. Only this byte
    // changes, so the refusal must come from the version and not from the pulses, which are still
    // those of a version 1 file.
    file[12] = 2;
    for (const bool rom_format : {false, true}) {
        DecodingSession session(span_of(file), {.rom_format = rom_format});
        Transcript transcript;
        const auto run = session.run(transcript);
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error().kind, turbotape::ErrorKind::unsupported_format);
        // Not even the first search may have been reported.
        EXPECT_TRUE(transcript.moments.empty());
    }
}

TEST(RomFormatSession, DamageAndCuts)
{
    const RomPart code = rom_program("CODE", 3, 0xC000, rom_code);
    // Taken from the undamaged program, to find where its copies begin and end: copy_end[0] closes
    // the header's first copy and copy_end[2] the data block's first copy.
    const test_support::RomPulseStream stream = stream_of(code);
    auto cut_at = [&](std::size_t pulses) {
        RomPart part = code;
        part.keep_pulses = pulses;
        return part;
    };
    // Cuts a damaged program at a place measured in the undamaged stream, which relies on bit
    // flips leaving the number of pulses unchanged.
    auto cut_damaged_at = [&](std::size_t pulses, std::vector<test_support::RomBitFlip> flips) {
        RomPart part = damaged(code, std::move(flips));
        part.keep_pulses = pulses;
        return part;
    };
    RomPart without_first_data_copy = code;
    // 1 * 2 + 0 = 2 is the data block's first copy, the only one lost. All 300 bytes then come
    // from the repeat, so the case below expects every position to be listed as repaired.
    without_first_data_copy.lost_copies = {2, 2};
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::vector<Expected> files;
    };
    // A cut part has to stand last in its case. In the final case the cut falls six pulses into
    // byte 100, so bytes 0 to 99 are whole and exactly 100 bytes are expected.
    const Case cases[] = {
        {"a byte bad in both copies: a checksum error, and the Turbo Tape file after it",
         {damaged(code, {{1, 0, 40, 1}, {1, 1, 40, 1}}), turbo("AFTER", 0x0801, turbo_two)},
         {{"CODE", program, flipped(rom_code, 40), "checksum error"}, {"AFTER", std::nullopt, turbo_two}}},
        {"two bits flipped in a byte of the first copy: its check bit holds, the good repeat mends it",
         {damaged(code, {{1, 0, 3, 3}}), turbo("AFTER", 0x0801, turbo_two)},
         {{"CODE", program, rom_code, "complete", true, {3}}, {"AFTER", std::nullopt, turbo_two}}},
        {"the first copy of the data block missing: the repeat stands in for it",
         {without_first_data_copy, turbo("AFTER", 0x0801, turbo_two)},
         {{"CODE", program, rom_code, "complete", true, every_position(rom_code.size())}, {"AFTER", std::nullopt, turbo_two}}},
        {"cut between the data block's copies, the first one good: complete",
         {turbo("BEFORE", 0x0801, turbo_two), cut_at(stream.copy_end[2])},
         {{"BEFORE", std::nullopt, turbo_two}, {"CODE", program, rom_code}}},
        {"cut between the data block's copies, the first one bad: nothing to mend it with",
         {turbo("BEFORE", 0x0801, turbo_two), cut_damaged_at(stream.copy_end[2], {{1, 0, 9, 1}})},
         {{"BEFORE", std::nullopt, turbo_two}, {"CODE", program, flipped(rom_code, 9), "checksum error"}}},
        {"cut between the header's copies: no data",
         {turbo("BEFORE", 0x0801, turbo_two), cut_at(stream.copy_end[0])},
         {{"BEFORE", std::nullopt, turbo_two}, {"CODE", program, {}, "cut off"}}},
        {"cut inside the data block's first copy, a few pulses into its byte 100",
         {cut_at(test_support::rom_byte_pulse(stream, 1, 0, 100) + 6)},
         {{"CODE", program, Bytes(rom_code.begin(), rom_code.begin() + 100), "cut off"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Input input : {Input::tap_v1, Input::wav_inverted}) {
            SCOPED_TRACE(rom_test::input_name(input));
            const Outcome t = run_session(recording(c.parts, input), input, true);
            expect_files(t, c.files);
        }
    }
}

// Puts the load address in front of the data, low byte first: 0x0801 becomes 01 08. The address
// has to fit in 16 bits, as the casts would drop higher bits.
std::vector<std::uint8_t> prg_file(unsigned start, const Bytes& data)
{
    std::vector<std::uint8_t> prg = {std::uint8_t(start & 0xFF), std::uint8_t(start >> 8)};
    prg.insert(prg.end(), data.begin(), data.end());
    return prg;
}

std::vector<std::uint8_t> p00_file(const char* name, const std::vector<std::uint8_t>& prg)
{
    const auto header = turbotape::containers::p00_header(turbotape::C64Name{test_support::name_bytes(name)});
    std::vector<std::uint8_t> p00(header.begin(), header.end());
    p00.insert(p00.end(), prg.begin(), prg.end());
    return p00;
}

TEST(RomFormatSession, StandAloneRecordingsOfTheEncoder)
{
    // Every program behind its loader, a ROM-format program named after it.
    const std::vector<std::uint8_t> first = prg_file(0x0801, turbo_one), second = prg_file(0x2000, turbo_two);
    const std::vector<std::uint8_t> first_p00 = p00_file("FIRST", first), second_p00 = p00_file("SECOND", second);
    std::vector<turbotape::encode::MemoryInput> inputs = {{"first.p00", first_p00, {}}, {"second.p00", second_p00, {}}};
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "normal");
        auto wav = turbotape::encode::record_wav_in_memory(inputs, {inverted, true});
        ASSERT_TRUE(wav.ok());
        auto decoded = decode_recording(*wav, {.inverted = inverted, .rom_format = true});
        ASSERT_TRUE(decoded.ok());
        // Two files for each program, its loader and then the program itself: 0 and 1 belong to
        // FIRST, 2 and 3 to SECOND.
        ASSERT_EQ(decoded->files.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const DecodedFile& f = decoded->files[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(f.verdict, Verdict::complete);
            EXPECT_FALSE(f.repaired);
            EXPECT_EQ(f.header.name.text_without_trailing_spaces(), i < 2 ? "FIRST" : "SECOND");
            if (i % 2 == 0) {
                EXPECT_EQ(f.format, BlockFormat::rom);
                EXPECT_EQ(f.rom_type, RomFileType::program);
                // Both loaders have the same address range, whatever the load address of the
                // program behind them. It spans 0x91, or 145, bytes.
                EXPECT_EQ(f.header.addresses, turbotape::AddressBytes::from(0x0801, 0x0892));
            } else {
                EXPECT_EQ(f.format, BlockFormat::turbo_tape);
                // prg_bytes() is compared with the whole PRG file, so this checks the load address
                // along with the data.
                EXPECT_EQ(prg_bytes(f), i == 1 ? first : second);
            }
        }
        // Without the option the same recording gives the programs alone, as tapegrab reads it.
        auto turbo_only = decode_recording(*wav, inverted);
        ASSERT_TRUE(turbo_only.ok());
        ASSERT_EQ(turbo_only->files.size(), 2u);
        // The programs sit at 1 and 3 when the loaders are decoded as well, and at 0 and 1 here.
        EXPECT_EQ(turbo_only->files[0].data, decoded->files[1].data);
        EXPECT_EQ(turbo_only->files[1].data, decoded->files[3].data);
    }
}

// A decoded file as a Turbo Tape file with the same header and bytes would come back.
DecodedFile as_turbo_tape(const DecodedFile& file)
{
    // Only the header and the data are carried over. Format, ROM type, verdict and repair marks
    // keep their defaults, so an archive made from the result cannot depend on them.
    DecodedFile turbo_tape;
    turbo_tape.header = file.header;
    turbo_tape.data = file.data;
    return turbo_tape;
}

TEST(RomFormatSession, ArchiveTakesEveryProgramButNoDataFile)
{
    // The mixed recording, and a program whose data block is lost: the next program's header
    // follows its own, so it is a checksum error without bytes.
    RomPart lost = rom_program("LOST", 3, 0x1000, rom_code);
    // 2 and 3 are both copies of the data block, so the header survives with nothing to belong to
    // it.
    lost.lost_copies = {2, 3};
    std::vector<Part> parts = mixed_parts();
    parts.push_back(lost);
    parts.push_back(rom_program("LAST", 3, 0x2000, turbo_two));
    const std::string file = recording(parts, Input::tap_v1);
    auto decoded = decode_recording(span_of(file), {.rom_format = true});
    ASSERT_TRUE(decoded.ok());
    ASSERT_EQ(decoded->files.size(), 7u);
    EXPECT_EQ(decoded->files[5].verdict, Verdict::checksum_error);
    EXPECT_TRUE(decoded->files[5].data.empty());

    DecodedRecording expected;
    // Left out are 3, the data file RECORDS, and 5, the program LOST without bytes. The repaired
    // BASIC at 2 stays in.
    for (std::size_t i : {0, 1, 2, 4, 6}) expected.files.push_back(as_turbo_tape(decoded->files[i]));
    const auto archive = t64_bytes(*decoded, "MIXED");
    const auto wanted = t64_bytes(expected, "MIXED");
    ASSERT_TRUE(archive.ok() && wanted.ok());
    // The archives must agree byte for byte, so neither the ROM format nor a repair may leave a
    // trace in the entries.
    EXPECT_EQ(*archive, *wanted);
}

TEST(RomFormatSession, HandlerSkipsAndEnds)
{
    const std::string file = recording(mixed_parts(), Input::tap_v1);
    struct Case {
        const char* what;
        std::vector<std::string> skip;
        std::optional<std::string> end_after;
        std::vector<std::string> moments;
    };
    // A skipped file goes from "found" straight to the next "search". When file_read ends the
    // recording, one more "search" is still expected after it, but no further file.
    const Case cases[] = {
        {"a ROM-format file and a Turbo Tape one skipped",
         {"BASIC", "TURBO ONE"},
         std::nullopt,
         {"search", "found CODE", "read CODE", "search", "found TURBO ONE", "search", "found BASIC", "search",
          "found RECORDS", "read RECORDS", "search", "found TURBO TWO", "read TURBO TWO", "search"}},
        {"ended after a ROM-format file",
         {},
         "BASIC",
         {"search", "found CODE", "read CODE", "search", "found TURBO ONE", "read TURBO ONE", "search", "found BASIC",
          "read BASIC", "search"}},
        {"ended after a Turbo Tape file",
         {},
         "TURBO ONE",
         {"search", "found CODE", "read CODE", "search", "found TURBO ONE", "read TURBO ONE", "search"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transcript t;
        t.skip = c.skip;
        t.end_after = c.end_after;
        ASSERT_TRUE(DecodingSession(span_of(file), {.rom_format = true}).run(t).ok());
        EXPECT_EQ(t.moments, c.moments);
    }
}

TEST(RomFormatSession, StopFlagEndsTheRecordingAtTheFileBeingTold)
{
    // Raised while the handler hears of the second ROM-format file: nothing after it is reported.
    const std::string file = recording(mixed_parts(), Input::tap_v1);
    // The type is the one a signal handler may write to. No signal is raised here: the handler
    // sets the flag itself from inside a callback, which makes the moment of stopping exact.
    volatile std::sig_atomic_t stop = 0;
    class Stopping final : public DecodingHandler {
    public:
        explicit Stopping(volatile std::sig_atomic_t& stop) : stop_(stop) {}
        std::vector<std::string> names;
        // Takes no file, so what is heard depends on the flag alone. The name is noted before the
        // flag is raised, which is why BASIC itself is still in the list.
        turbotape::io::BufferedWriter* file_found(const FoundFile& file) override
        {
            names.push_back(file.header.name.text_without_trailing_spaces());
            if (names.back() == "BASIC") stop_ = 1;
            return nullptr;
        }
        bool file_read(const FoundFile&, const FileEnd&) override { return true; }

    private:
        volatile std::sig_atomic_t& stop_;
    } handler(stop);
    // Being stopped is not an error: the run has to come back ok with the files told so far.
    ASSERT_TRUE(DecodingSession(span_of(file), {.rom_format = true}, stop).run(handler).ok());
    EXPECT_EQ(handler.names, (std::vector<std::string>{"CODE", "TURBO ONE", "BASIC"}));
}

TEST(RomFormatSession, DescriptorHearsWhatMemoryHears)
{
    const std::string file = recording(mixed_parts(), Input::wav);
    test_support::TempDir dir;
    test_support::write_file(dir / "mixed.wav", file);
    turbotape::io::Descriptor fd(::open((dir / "mixed.wav").c_str(), O_RDONLY));
    ASSERT_TRUE(fd.is_open());
    Transcript from_file;
    // The session gets the bare descriptor number while fd keeps the ownership, so fd has to live
    // until the run is over.
    ASSERT_TRUE(DecodingSession(fd.get(), {.rom_format = true}).run(from_file).ok());
    expect_files(from_file, mixed_files());

    // A descriptor that went away is a failed read, with the option as without it.
    turbotape::io::Descriptor gone(::open((dir / "mixed.wav").c_str(), O_RDONLY));
    DecodingSession session(gone.get(), {.rom_format = true});
    // Closes the file after the session has been given its number but before it runs. Nothing may
    // open a file between here and the run, or the number could be handed out again and the read
    // would succeed.
    gone.reset();
    Transcript failed;
    const auto run = session.run(failed);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().kind, turbotape::ErrorKind::cannot_read);
    EXPECT_TRUE(failed.files.empty());
}

}  // namespace
