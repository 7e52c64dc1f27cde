// The listing's C64 names with control characters: escaped when standard output is a terminal,
// byte for byte when it is not.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.hpp"
#include "run_program.hpp"
#include "terminal_run.hpp"

namespace {

TEST(Terminal, ControlCharactersInListedNamesAreEscapedOnATerminalOnly)
{
    test_support::TempDir dir;
    // Return, reverse on, clear screen, delete, and a printable byte above 159.
    const std::string raw = "A\x0D\x12\x93\x7F\xC1Z";
    const std::string padding(16 - raw.size(), ' ');
    test_support::write_file(dir / "game.p00", tapecast_test::p00(raw, 0x0801, "abc"));

    const auto [shown, status] = test_support::run_on_terminal(TAPECAST_PATH, dir.path(), {"-l", "game.p00"});
    ASSERT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("name: A\\x0D\\x12\\x93\\x7F\xC1Z" + padding + "\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x93'), std::string::npos);

    // Into a pipe the bytes go as they are.
    test_support::RunOptions options;
    options.dir = dir.path();
    const auto piped = test_support::run_program(TAPECAST_PATH, {"-l", "game.p00"}, options);
    EXPECT_EQ(piped.status, 0);
    EXPECT_NE(piped.out.find("name: " + raw + padding + "\n"), std::string::npos) << piped.out;
}

}  // namespace
