// C64 names with control characters: escaped when standard output is a terminal, byte for byte
// when it is not.

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "terminal_run.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using namespace e2e;

TEST(Terminal, ControlCharactersInNamesAreEscapedOnATerminalOnly)
{
    test_support::TempDir dir;
    // Return, reverse on, clear screen, delete, and a printable byte above 159.
    const std::string raw = "A\x0D\x12\x93\x7F\xC1Z";
    test_support::TurboFile f = test_support::make_file(raw, 2049, {1, 2, 3});
    test_support::write_file(dir / "rec.tap", test_support::tap_recording({f}));
    const std::string padding(16 - raw.size(), ' ');

    const auto [shown, status] = test_support::run_on_terminal(TAPEGRAB_PATH, dir.path(), {"rec.tap"});
    ASSERT_EQ(status, 0) << shown;
    const std::string escaped = "A\\x0D\\x12\\x93\\x7F\xC1Z" + padding;
    EXPECT_NE(shown.find("Found " + escaped + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Skipping " + escaped + "\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x93'), std::string::npos);

    // Into a pipe the bytes go as they are, so that a transcript stays byte for byte.
    auto piped = grab(dir, {"rec.tap"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, search("rec.tap") + found(raw, 2049, 2052) + prompt + "Skipping " + raw + padding + "\n" +
                             search("rec.tap") + summary("rec.tap", 0, 0, 1));
}

}  // namespace
