// tapegrab --json: the document that takes the transcript's place.
#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using namespace e2e;
using test_support::TurboFile;
using test_support::make_file;
using test_support::write_file;

// Runs the program with --json on generated recordings and compares its standard output with the
// expected document, mostly as one exact string, so key order, indentation and the final newline
// count as well. The recordings are written into a scratch folder first, and files already there
// influence the output names that the document reports. The first test mixes good and bad programs
// in one run; the second makes several runs in one folder, covering the archive mode and runs that
// fail.
TEST(Json, FilesVerdictsOutputsAndSummary)
{
    test_support::TempDir dir;
    TurboFile good = make_file("GOOD", 2049, {1, 2, 3});
    TurboFile bad = make_file("b\"\\\x01\xC1", 4096, {4, 5});
    // The true checksum is 4 ^ 5 = 1, so this one cannot match. The file is still written, but
    // counts under checksum_errors and not under converted.
    bad.checksum = 0x77;
    // 0xFFF0 + 16 = 65536, one more than two bytes can hold; the document must show that end and
    // not 0.
    TurboFile top = make_file("TOP", 0xFFF0, std::vector<unsigned char>(16, 9));
    write_file(dir / "rec.tap", test_support::tap_recording({good, bad, top}));
    // Takes the first choice of name, so GOOD goes to GOOD.p01.
    write_file(dir / "GOOD.p00", "older");

    auto r = grab(dir, {"-p", "--json", "rec.tap"});
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.out,
              "{\n"
              "  \"recording\": \"rec.tap\",\n"
              "  \"mode\": \"p00\",\n"
              "  \"files\": [\n"
              "    {\"name\": \"GOOD            \", \"start\": 2049, \"end\": 2052, \"verdict\": \"complete\", "
              "\"output\": \"GOOD.p01\", \"messages\": []},\n"
              "    {\"name\": \"b\\\"\\\\\\u0001\xC3\x81           \", \"start\": 4096, \"end\": 4098, "
              "\"verdict\": \"checksum_error\", \"output\": \"B.p00\", \"messages\": [\"Checksum error!\"]},\n"
              "    {\"name\": \"TOP             \", \"start\": 65520, \"end\": 65536, \"verdict\": \"complete\", "
              "\"output\": \"TOP.p00\", \"messages\": []}\n"
              "  ],\n"
              "  \"summary\": {\"converted\": 2, \"checksum_errors\": 1, \"skipped\": 0, \"broken\": []},\n"
              "  \"messages\": [],\n"
              "  \"status\": 8\n"
              "}\n");
}

TEST(Json, ArchiveAndFailures)
{
    test_support::TempDir dir;
    TurboFile one = make_file("ONE", 2049, {1, 2, 3});
    write_file(dir / "rec.wav", test_support::wav_recording({one}));
    auto archive = grab(dir, {"--json", "-t", "tape", "rec.wav"});
    EXPECT_EQ(archive.status, 0);
    // In archive mode the output name appears once, under "archive", and the entry of each program
    // has a null output.
    EXPECT_EQ(archive.out,
              "{\n  \"recording\": \"rec.wav\",\n  \"mode\": \"t64\",\n  \"archive\": \"tape.t64\",\n  \"files\": [\n"
              "    {\"name\": \"ONE             \", \"start\": 2049, \"end\": 2052, \"verdict\": \"complete\", "
              "\"output\": null, \"messages\": []}\n  ],\n"
              "  \"summary\": {\"converted\": 1, \"checksum_errors\": 0, \"skipped\": 0, \"broken\": []},\n"
              "  \"messages\": [],\n  \"status\": 0\n}\n");

    // Nothing but the document, not even the notice of an obsolete option.
    auto obsolete = grab(dir, {"-d", "--json", "--prg", "rec.wav"});
    EXPECT_EQ(obsolete.status, 0);
    EXPECT_TRUE(obsolete.out.starts_with("{\n  \"recording\": \"rec.wav\",\n  \"mode\": \"prg\",\n")) << obsolete.out;
    // Frees the name for the --prg run further down, which would otherwise pass over the existing
    // file and report a different one.
    std::filesystem::remove(dir / "ONE.prg");

    // A run that does not start: its message, no summary.
    auto missing = grab(dir, {"--json", "--prg", "none.wav"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.out, "{\n  \"recording\": \"none.wav\",\n  \"mode\": \"prg\",\n  \"files\": [],\n"
                           "  \"summary\": null,\n  \"messages\": [\"Could not open file none.wav\"],\n"
                           "  \"status\": 3\n}\n");

    // A file that cannot be written: its message, the broken name, status 8.
    auto full = grab(dir, {"--json", "--prg", "rec.wav"}, "", 3);
    // The .prg would take 5 bytes, two for the address and three of data, so the limit of 3 makes
    // the write fail after the program was decoded.
    EXPECT_EQ(full.status, 8);
    EXPECT_EQ(full.out,
              "{\n  \"recording\": \"rec.wav\",\n  \"mode\": \"prg\",\n  \"files\": [\n"
              "    {\"name\": \"ONE             \", \"start\": 2049, \"end\": 2052, \"verdict\": \"not_written\", "
              "\"output\": null, \"messages\": [\"Could not write file ONE.prg\"]}\n  ],\n"
              "  \"summary\": {\"converted\": 0, \"checksum_errors\": 0, \"skipped\": 0, \"broken\": [\"ONE.prg\"]},\n"
              "  \"messages\": [],\n  \"status\": 8\n}\n");
}

}  // namespace
