// P00 naming: the header bytes, the numbered names, and the program's choice of the first free one.
#include <filesystem>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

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

// The naming as tapegrab -p runs it, in the scratch folder, with a recording that is none of its names.
class P00Choice : public containers_test::InScratchDir {
protected:
    tapegrab::ChosenOutput choose(const std::string& raw) { return naming.p00_file(name_of(raw)); }

    const volatile std::sig_atomic_t never = 0;
    tapegrab::Transcript transcript{true, false};
    tapegrab::OutputNaming naming{transcript, "", -1, never};
};

using Outcome = tapegrab::ChosenOutput::Outcome;

TEST_F(P00Choice, FirstFreeNumberAndExistingFilesUntouched)
{
    test_support::write_file(dir() / "GAME.p00", "mine");
    tapegrab::ChosenOutput first = choose("GAME            ");
    EXPECT_EQ(first.name, "GAME.p01");
    EXPECT_EQ(first.outcome, Outcome::file);
    // The name is held by an empty file while the bytes go to a hidden one beside it.
    EXPECT_EQ(std::filesystem::file_size("GAME.p01"), 0u);
    tapegrab::ChosenOutput second = choose("GAME");
    EXPECT_EQ(second.name, "GAME.p02");
    EXPECT_EQ(test_support::read_file(dir() / "GAME.p00"), "mine");

    ASSERT_EQ(::write(first.file.descriptor(), "bytes", 5), 5);
    EXPECT_TRUE(first.file.commit().ok());
    EXPECT_EQ(test_support::read_file(dir() / "GAME.p01"), "bytes");
    second.file.discard();
    EXPECT_FALSE(std::filesystem::exists("GAME.p02"));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) entries += entry.exists();
    EXPECT_EQ(entries, 2);  // GAME.p00 and GAME.p01: no temporary file stays
}

TEST_F(P00Choice, AllHundredNumbersTakenSkipsTheFile)
{
    for (int n = 0; n < p00_numbers; ++n) test_support::write_file(dir() / p00_file_name("GAME", n), "");
    EXPECT_EQ(choose("GAME").outcome, Outcome::skipped);
    EXPECT_EQ(transcript.take_problems(),
              std::vector<std::string>{"Could not write this file. The maximum file count has\nbeen reached."});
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
    std::vector<tapegrab::ChosenOutput> held;  // each holds its name until it goes
    for (const auto& [raw, file] : cases) {
        held.push_back(choose(raw));
        EXPECT_EQ(held.back().name, file);
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
}

}  // namespace
