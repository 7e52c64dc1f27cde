// P00 naming: the header bytes, the numbered names, and the program's choice of the first free one.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "run_program.hpp"
#include "scratch.hpp"
#include "tapegrab/output_naming.hpp"
#include "turbotape/containers/p00_naming.hpp"

namespace {

using namespace turbotape::containers;

turbotape::C64Name name_of(const std::string& raw)
{
    turbotape::C64Name name;
    for (std::size_t i = 0; i < raw.size() && i < 16; ++i) name.bytes[i] = static_cast<std::uint8_t>(raw[i]);
    return name;
}

TEST(P00Header, HoldsTheRawSixteenByteName)
{
    // Trailing spaces, a zero byte and bytes above 0x7F all stay as they came off the tape.
    const std::string raw("my\0game\xff        ", 16);
    auto header = p00_header(name_of(raw));
    EXPECT_EQ(std::string(header.begin(), header.end()), std::string("C64File\0", 8) + raw + std::string(2, '\0'));
}

TEST(P00FileName, TwoDigitNumbers)
{
    EXPECT_EQ(p00_file_name("GAME", 0), "GAME.p00");
    EXPECT_EQ(p00_file_name("GAME", 7), "GAME.p07");
    EXPECT_EQ(p00_file_name("_", 99), "_.p99");
}

class P00Choice : public containers_test::InScratchDir {};

TEST_F(P00Choice, FirstFreeNumberAndExistingFilesUntouched)
{
    test_support::write_file(dir() / "GAME.p00", "mine");
    tapegrab::OutputFile first = tapegrab::choose_p00_file(name_of("GAME            "));
    EXPECT_EQ(first.name, "GAME.p01");
    EXPECT_FALSE(first.skipped());
    tapegrab::OutputFile second = tapegrab::choose_p00_file(name_of("GAME"));
    EXPECT_EQ(second.name, "GAME.p02");
    EXPECT_EQ(test_support::read_file(dir() / "GAME.p00"), "mine");
    EXPECT_EQ(std::filesystem::file_size("GAME.p01"), 0u);
}

TEST_F(P00Choice, AllHundredNumbersTakenSkipsTheFile)
{
    for (int n = 0; n < p00_numbers; ++n) test_support::write_file(dir() / p00_file_name("GAME", n), "");
    EXPECT_TRUE(tapegrab::choose_p00_file(name_of("GAME")).skipped());
}

TEST_F(P00Choice, NameIsTrimmedAndCutAtItsFirstZeroByte)
{
    const std::pair<std::string, const char*> cases[] = {
        {std::string(16, ' '), "_.p00"},
        {"my game         ", "MY_GAME.p00"},
        {std::string("AB\0CDEFGHIJKLMN", 16), "AB.p00"},
        {"\xa0\xa1\xa2\xa3", "_.p01"},  // all outside ASCII: "_" again, so the next number
        {"AUTOMOBILE RACER", "AUTMBLRC.p00"},
    };
    for (const auto& [raw, file] : cases) {
        EXPECT_EQ(tapegrab::choose_p00_file(name_of(raw)).name, file);
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
}

}  // namespace
