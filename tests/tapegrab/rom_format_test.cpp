// tapegrab -r on generated recordings: ROM-format files recorded by tapecast -r or written by the
// test generator, in every output mode, WAV and TAP; data files as .seq and S00 files and left out
// of a T64 archive; files repaired from their blocks' second copies or not; ROM-format and Turbo
// Tape files mixed; the stand-alone loader's own ROM-format file before its program.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "rom_tape_generator.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using namespace e2e;
using test_support::Bytes;
using test_support::RomTapeFile;
using test_support::TurboFile;
using test_support::read_file;
using test_support::write_file;

Bytes counting_bytes(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + i / 256);
    return b;
}

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A .prg file: the start address, low byte first, then the bytes.
std::string prg_bytes(unsigned start, const Bytes& data)
{
    return std::string{char(start & 0xFF), char(start >> 8)} + as_string(data);
}

// The 26 bytes in front of a P00 or S00 file's contents: signature, C64 name, two zeros.
std::string pc64_header(const std::string& name)
{
    std::string header("C64File\0", 8);
    std::string padded = name;
    padded.resize(16, ' ');
    return header + padded + std::string(2, '\0');
}

// A data file's bytes as the ROM records them: whole blocks of 191, the last filled with zeros.
std::string data_file_contents(const Bytes& data)
{
    Bytes padded = data;
    padded.resize((data.size() + 190) / 191 * 191, 0);
    return as_string(padded);
}

enum class Input { wav, wav_inverted, tap_v1, tap_v0 };

std::string input_name(Input input)
{
    return input == Input::tap_v1 || input == Input::tap_v0 ? "rec.tap" : "rec.wav";
}

// One file of a generated recording: in the ROM format (damaged as the layout says) or Turbo Tape.
struct Part {
    std::optional<RomTapeFile> rom;
    std::optional<TurboFile> turbo;
    test_support::RomLayout layout = {};
};

Part rom_part(RomTapeFile file) { return {std::move(file), std::nullopt, {}}; }
Part turbo_part(TurboFile file) { return {std::nullopt, std::move(file), {}}; }

// The parts one after another, half a second of silence in front of each and after the last.
std::string recording(const std::vector<Part>& parts, Input input)
{
    const bool tap = input == Input::tap_v1 || input == Input::tap_v0;
    const bool inverted = input == Input::wav_inverted;
    std::vector<std::uint32_t> cycles;
    Bytes samples;
    for (const Part& part : parts) {
        if (tap) cycles.push_back(985248 / 2);
        else samples.resize(samples.size() + 22050, 128);
        if (part.turbo) {
            if (tap) {
                const auto more = test_support::bits_to_cycles(test_support::bytes_to_bits(test_support::file_bytes(*part.turbo)));
                cycles.insert(cycles.end(), more.begin(), more.end());
            } else {
                const Bytes more = test_support::file_samples(*part.turbo, inverted);
                samples.insert(samples.end(), more.begin(), more.end());
            }
            continue;
        }
        const auto stream = test_support::rom_pulses(test_support::rom_blocks(*part.rom), part.layout);
        const auto more = test_support::rom_cycles(stream.pulses);
        if (tap) {
            cycles.insert(cycles.end(), more.begin(), more.end());
        } else {
            const Bytes signal = test_support::rom_samples(more, inverted);
            samples.insert(samples.end(), signal.begin(), signal.end());
        }
    }
    if (tap) return test_support::tap_file(cycles, input == Input::tap_v1 ? 1 : 0);
    samples.resize(samples.size() + 22050, 128);
    return test_support::wav_file(samples);
}

RomTapeFile rom_file(std::uint8_t type, unsigned start, const std::string& name, Bytes data)
{
    return {type, start, test_support::name_bytes(name), std::move(data)};
}

// The names of the files in dir with this extension.
std::vector<std::string> files_with_extension(const test_support::TempDir& dir, const std::string& extension)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == extension) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The output modes, each with what it writes a program to.
enum class Mode { dialogue, prg, p00, t64, json_p00 };

std::vector<std::string> mode_arguments(Mode mode)
{
    switch (mode) {
    case Mode::dialogue: return {"-r"};
    case Mode::prg: return {"-r", "--prg"};
    case Mode::p00: return {"-r", "-p"};
    case Mode::t64: return {"-r", "-t", "out"};
    case Mode::json_p00: return {"-r", "-p", "--json"};
    }
    return {};
}

const char* mode_label(Mode mode)
{
    switch (mode) {
    case Mode::dialogue: return "dialogue";
    case Mode::prg: return "--prg";
    case Mode::p00: return "-p";
    case Mode::t64: return "-t";
    case Mode::json_p00: return "-p --json";
    }
    return "";
}

// The one program that a run in mode wrote, as a .prg (the P00 header taken off; in a T64 archive
// the file's bytes, which end the archive).
std::string written_program(const test_support::TempDir& dir, Mode mode, std::size_t data_size)
{
    if (mode == Mode::t64) {
        const std::string archive = read_file(dir / "out.t64");
        return archive.size() < data_size ? "" : archive.substr(archive.size() - data_size);
    }
    const std::string extension = mode == Mode::p00 || mode == Mode::json_p00 ? ".p00" : ".prg";
    std::vector<std::string> names = files_with_extension(dir, extension);
    std::erase(names, "prog.prg");  // tapecast's input
    if (names.size() != 1) return "";
    const std::string bytes = read_file(dir / names[0]);
    return extension == ".p00" ? bytes.substr(std::min<std::size_t>(26, bytes.size())) : bytes;
}

// Programs recorded by tapecast -r, of both types (type 1 loads at $0801), small and larger,
// read back by tapegrab -r in every mode from a normal and an inverted WAV recording.
TEST(RomFormat, TapecastRoundTripInEveryMode)
{
    struct Program {
        unsigned start;
        std::size_t size;
        const char* type;  // in the --json entry
    };
    const Program programs[] = {{0x0801, 40, "relocatable_program"}, {0xC000, 3000, "program"}, {0x0801, 20000, "relocatable_program"}};
    for (const Program& program : programs)
        for (bool inverted : {false, true})
            for (Mode mode : {Mode::dialogue, Mode::prg, Mode::p00, Mode::t64, Mode::json_p00}) {
                SCOPED_TRACE(std::string(mode_label(mode)) + (inverted ? ", inverted" : "") + ", size " +
                             std::to_string(program.size) + ", start " + std::to_string(program.start));
                test_support::TempDir dir;
                const Bytes data = counting_bytes(program.size);
                write_file(dir / "prog.prg", prg_bytes(program.start, data));
                std::vector<std::string> cast = {"-r", "-o", "rec.wav", "prog.prg"};
                if (inverted) cast.insert(cast.begin(), "-i");
                test_support::RunOptions options;
                options.dir = dir.path();
                ASSERT_EQ(test_support::run_program(TAPECAST_PATH, cast, options).status, 0);

                std::vector<std::string> args = mode_arguments(mode);
                if (inverted) args.insert(args.begin(), "-i");
                args.push_back("rec.wav");
                const auto r = grab(dir, args, mode == Mode::dialogue ? "OUT\n" : "");
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_EQ(written_program(dir, mode, data.size()), prg_bytes(program.start, data).substr(mode == Mode::t64 ? 2 : 0));
                if (mode == Mode::json_p00) {
                    EXPECT_NE(r.out.find(std::string("\"format\": \"rom\", \"rom_type\": \"") + program.type +
                                         "\", \"repaired\": false, \"repaired_bytes\": 0}"),
                              std::string::npos)
                        << r.out;
                } else {
                    const unsigned end = program.start + unsigned(program.size);
                    EXPECT_NE(r.out.find(found("", int(program.start), int(end))), std::string::npos) << r.out;
                    EXPECT_NE(r.out.find("ROM format\nSuccessful\n"), std::string::npos) << r.out;
                    EXPECT_NE(r.out.find(summary("rec.wav", 1, 0, 0)), std::string::npos) << r.out;
                    // A ROM-format file has no Turbo Tape bit statistics.
                    EXPECT_EQ(r.out.find("Bit 0:"), std::string::npos);
                }
            }
}

// The generator's recordings of both program types, as TAP files of both versions and as WAV.
TEST(RomFormat, GeneratedProgramsFromWavAndTap)
{
    for (Input input : {Input::tap_v1, Input::tap_v0, Input::wav, Input::wav_inverted})
        for (std::uint8_t type : {std::uint8_t(1), std::uint8_t(3)}) {
            SCOPED_TRACE(input_name(input) + " type " + std::to_string(type));
            test_support::TempDir dir;
            const RomTapeFile file = rom_file(type, type == 1 ? 0x0801 : 0x4000, "GAME", counting_bytes(700));
            write_file(dir / input_name(input), recording({rom_part(file)}, input));
            std::vector<std::string> args = {"-r", "--prg", input_name(input)};
            if (input == Input::wav_inverted) args.insert(args.begin(), "-i");
            const auto r = grab(dir, args);
            EXPECT_EQ(r.status, 0) << r.out;
            const unsigned end = file.start + 700;
            EXPECT_EQ(r.out, search(input_name(input)) + found("GAME", int(file.start), int(end)) +
                                 "Writing file GAME.prg...\nROM format\nSuccessful\n\n" + search(input_name(input)) +
                                 summary(input_name(input), 1, 0, 0));
            EXPECT_EQ(read_file(dir / "GAME.prg"), prg_bytes(file.start, file.data));
        }
}

TEST(RomFormat, WithoutTheOptionRomFilesAreNotFound)
{
    test_support::TempDir dir;
    write_file(dir / "rec.tap", recording({rom_part(rom_file(3, 0x4000, "GAME", counting_bytes(300)))}, Input::tap_v1));
    const auto r = grab(dir, {"--prg", "rec.tap"});
    EXPECT_EQ(r.out, search("rec.tap") + summary("rec.tap", 0, 0, 0));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(files_with_extension(dir, ".prg").empty());
}

// A data file: its blocks' bytes without a start address, as .seq in the dialogue and with
// --prg, behind the P00 header as NAME.s00 with -p, and no part of a T64 archive.
TEST(RomFormat, DataFileInEachMode)
{
    const Bytes data = counting_bytes(400);  // three blocks of 191, the last filled with zeros
    const RomTapeFile file = rom_file(4, 0x033C, "RECORDS", data);
    const std::string contents = data_file_contents(data);
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string answer;
        std::string output;    // the file written, "" for none
        std::string expected;  // its bytes
        std::string line;      // the transcript shows it
        int skipped;
    };
    const std::string seq_prompt =
        "Enter new name (without the extension .seq, enter an empty\nstring if you want to skip this file):";
    const Case cases[] = {
        {"dialogue", {"-r"}, "LIST\n", "LIST.seq", contents, seq_prompt + "Writing file LIST.seq...\nROM format\nSuccessful\n", 0},
        {"--prg", {"-r", "--prg"}, "", "RECORDS.seq", contents, "Writing file RECORDS.seq...\nROM format\nSuccessful\n", 0},
        {"-p", {"-r", "-p"}, "", "RECORDS.s00", pc64_header("RECORDS") + contents,
         "Writing file RECORDS.s00...\nROM format\nSuccessful\n", 0},
        {"-t", {"-r", "-t", "out"}, "", "", "",
         "Leaving out RECORDS         : a ROM-format data file has no place in a T64 archive\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test_support::TempDir dir;
        write_file(dir / "rec.tap", recording({rom_part(file)}, Input::tap_v1));
        std::vector<std::string> args = c.args;
        args.push_back("rec.tap");
        const auto r = grab(dir, args, c.answer);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(found("RECORDS", 0x033C, 0x033C + 400) + c.line), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(summary("rec.tap", c.skipped ? 0 : 1, 0, c.skipped)), std::string::npos) << r.out;
        if (c.output.empty()) {
            EXPECT_FALSE(std::filesystem::exists(dir / "out.t64"));
            EXPECT_TRUE(files_with_extension(dir, ".seq").empty());
        } else {
            EXPECT_EQ(read_file(dir / c.output), c.expected);
        }
    }
}

TEST(RomFormat, DataFileLeftOutOfAnArchiveInTheJsonDocument)
{
    test_support::TempDir dir;
    write_file(dir / "rec.tap", recording({rom_part(rom_file(4, 0x033C, "RECORDS", counting_bytes(100)))}, Input::tap_v1));
    const auto r = grab(dir, {"-r", "-t", "out", "--json", "rec.tap"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"verdict\": \"skipped\", \"output\": null, \"messages\": [\"Leaving out RECORDS         : a ROM-format "
                         "data file has no place in a T64 archive\"], \"format\": \"rom\", \"rom_type\": \"data_file\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"archive\": null"), std::string::npos) << r.out;
}

// Bits flipped in the first copy are mended from the repeat; flipped in both copies at the same
// byte they leave a checksum error.
TEST(RomFormat, RepairFromTheSecondCopy)
{
    using test_support::RomBitFlip;
    struct Case {
        const char* label;
        std::vector<RomBitFlip> flips;  // block 0 is the header, block 1 the data
        std::string line;
        std::string verdict;
        int status;
        std::string json;  // the --json entry's repair fields
    };
    const Case cases[] = {
        {"one data byte", {{1, 0, 17, 0x04}}, "ROM format, repaired from the second copy (1 byte)\n", "Successful\n", 0,
         "\"verdict\": \"complete\", \"output\": \"GAME.p00\", \"messages\": [], \"format\": \"rom\", \"rom_type\": \"program\", "
         "\"repaired\": true, \"repaired_bytes\": 1}"},
        {"three data bytes and a header byte",
         {{1, 0, 0, 0x01}, {1, 0, 100, 0x80}, {1, 0, 599, 0x11}, {0, 0, 20, 0x02}},
         "ROM format, repaired from the second copy (4 bytes)\n", "Successful\n", 0,
         "\"repaired\": true, \"repaired_bytes\": 4}"},
        {"the same byte in both copies", {{1, 0, 42, 0x08}, {1, 1, 42, 0x08}}, "ROM format\n", "Checksum error!\n", 8,
         "\"verdict\": \"checksum_error\""},
    };
    const Bytes data = counting_bytes(600);
    for (Input input : {Input::tap_v1, Input::wav})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " in " + input_name(input));
            test_support::TempDir dir;
            Part part = rom_part(rom_file(3, 0x2000, "GAME", data));
            part.layout.flips = c.flips;
            write_file(dir / input_name(input), recording({part}, input));
            const auto r = grab(dir, {"-r", "-p", input_name(input)});
            EXPECT_EQ(r.status, c.status) << r.out;
            EXPECT_NE(r.out.find(c.line + c.verdict), std::string::npos) << r.out;
            const bool complete = c.status == 0;
            EXPECT_NE(r.out.find(summary(input_name(input), complete ? 1 : 0, complete ? 0 : 1, 0)), std::string::npos);
            if (complete) {
                EXPECT_EQ(read_file(dir / "GAME.p00"), pc64_header("GAME") + prg_bytes(0x2000, data));
            }

            test_support::TempDir json_dir;
            write_file(json_dir / input_name(input), recording({part}, input));
            const auto json = grab(json_dir, {"-r", "-p", "--json", input_name(input)});
            EXPECT_EQ(json.status, c.status);
            EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
        }
}

// ROM-format and Turbo Tape files on one recording come out in their order, each in its format.
TEST(RomFormat, MixedWithTurboTapeFiles)
{
    const TurboFile first = test_support::make_file("TURBO ONE", 0x0801, counting_bytes(500));
    const RomTapeFile middle = rom_file(1, 0x0801, "ROM ONE", counting_bytes(900));
    const TurboFile last = test_support::make_file("TURBO TWO", 0x3000, counting_bytes(200));
    const RomTapeFile data = rom_file(4, 0x033C, "ROM DATA", counting_bytes(191));
    const std::vector<Part> parts = {turbo_part(first), rom_part(middle), turbo_part(last), rom_part(data)};
    for (Input input : {Input::wav, Input::wav_inverted, Input::tap_v1}) {
        SCOPED_TRACE(input_name(input));
        test_support::TempDir dir;
        write_file(dir / input_name(input), recording(parts, input));
        std::vector<std::string> args = {"-r", "-p", input_name(input)};
        if (input == Input::wav_inverted) args.insert(args.begin(), "-i");
        const auto r = grab(dir, args);
        EXPECT_EQ(r.status, 0) << r.out;
        const std::size_t at[] = {r.out.find("Found TURBO ONE"), r.out.find("Found ROM ONE"), r.out.find("Found TURBO TWO"),
                                  r.out.find("Found ROM DATA")};
        for (std::size_t i = 0; i < 4; ++i) ASSERT_NE(at[i], std::string::npos) << r.out;
        EXPECT_LT(at[0], at[1]);
        EXPECT_LT(at[1], at[2]);
        EXPECT_LT(at[2], at[3]);
        EXPECT_EQ(count_of(r.out, "ROM format\n"), 2u);
        EXPECT_NE(r.out.find(summary(input_name(input), 4, 0, 0)), std::string::npos);
        EXPECT_EQ(read_file(dir / "TURBOONE.p00"), pc64_header("TURBO ONE") + test_support::prg_of(first));
        EXPECT_EQ(read_file(dir / "ROM_ONE.p00"), pc64_header("ROM ONE") + prg_bytes(0x0801, middle.data));
        EXPECT_EQ(read_file(dir / "TURBOTWO.p00"), pc64_header("TURBO TWO") + test_support::prg_of(last));
        EXPECT_EQ(read_file(dir / "ROM_DATA.s00"), pc64_header("ROM DATA") + as_string(data.data));

        // Without -r the same recording gives the Turbo Tape files alone.
        test_support::TempDir plain;
        write_file(plain / input_name(input), recording(parts, input));
        args.erase(std::find(args.begin(), args.end(), "-r"));
        const auto p = grab(plain, args);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out.find("ROM"), std::string::npos) << p.out;
        EXPECT_NE(p.out.find(summary(input_name(input), 2, 0, 0)), std::string::npos);
    }
}

// tapecast -s writes a ROM-format loader in front of each program; -r finds the loader's own file
// and then the program, from the WAV and from tapescan's TAP of it.
TEST(RomFormat, StandAloneRecording)
{
    test_support::TempDir dir;
    const Bytes data = counting_bytes(1500);
    write_file(dir / "prog.prg", prg_bytes(0x0801, data));
    test_support::RunOptions options;
    options.dir = dir.path();
    ASSERT_EQ(test_support::run_program(TAPECAST_PATH, {"-s", "-o", "rec.wav", "prog.prg"}, options).status, 0);
    ASSERT_EQ(test_support::run_program(TAPESCAN_PATH, {"-q", "-o", "rec.tap", "rec.wav"}, options).status, 0);
    for (const std::string input : {"rec.wav", "rec.tap"}) {
        SCOPED_TRACE(input);
        const auto r = grab(dir, {"-r", "-t", "out", input});
        EXPECT_EQ(r.status, 0) << r.out;
        // The loader first, in the ROM format, then the program in Turbo Tape with its statistics.
        const std::size_t rom_line = r.out.find("ROM format\nSuccessful\n");
        const std::size_t statistics = r.out.find("Bit 0: count = ");
        ASSERT_NE(rom_line, std::string::npos) << r.out;
        ASSERT_NE(statistics, std::string::npos) << r.out;
        EXPECT_LT(rom_line, statistics);
        EXPECT_EQ(count_of(r.out, "Successful\n"), 2u);
        EXPECT_NE(r.out.find(summary(input, 2, 0, 0)), std::string::npos);
        const std::string archive = read_file(dir / "out.t64");
        EXPECT_EQ(archive.substr(archive.size() - data.size()), as_string(data));
    }
}

}  // namespace
