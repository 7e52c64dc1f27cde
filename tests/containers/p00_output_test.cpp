// P00 output: choosing and numbering the file, and the header written into it.
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "turbotape/io/descriptor.hpp"
#include "scratch.hpp"
#include "tapegrab/globals.hpp"
#include "tapegrab/p00_output.hpp"

namespace {

using containers_test::printed_by;

// Calls p00_choose_output and write_p00_header in a scratch folder and checks the printed text,
// the globals and the files left on disk. choose resets skip_this and uscita, captures what one
// call prints, then closes the descriptor it left in uscita, while the tests read the resulting
// name from try_name. The created file stays in the folder, so a later choose in the same test
// finds that number taken. The header test passes its own descriptor and needs none of the
// globals.
class P00Output : public containers_test::InScratchDir {
protected:
    // Runs p00_choose_output on the 16 raw name bytes; returns what it printed.
    std::string choose(const std::string& raw_name)
    {
        // One byte more than the name and zeroed throughout, because copy adds no terminator:
        // "GAME" is followed by 13 zero bytes, and a full name of 16 still ends in one.
        char c64_name[17] = {};
        raw_name.copy(c64_name, 16);
        // Both globals outlive a call, so without the reset a skip or a descriptor from an earlier
        // choose could pass for the result of this one.
        tapegrab::skip_this = 0;
        tapegrab::uscita = -1;
        std::string out = printed_by([&] { tapegrab::p00_choose_output(c64_name); });
        if (tapegrab::uscita >= 0) close(tapegrab::uscita);
        return out;
    }
};

TEST_F(P00Output, SecondFileOfTheSameNameGetsTheNextNumber)
{
    EXPECT_EQ(choose("GAME            "), "");
    EXPECT_STREQ(tapegrab::try_name, "GAME.p00");
    EXPECT_EQ(tapegrab::skip_this, 0);
    EXPECT_EQ(choose("GAME            "), "File GAME.p00 exists or cannot be created\n");
    EXPECT_STREQ(tapegrab::try_name, "GAME.p01");
    EXPECT_TRUE(std::filesystem::is_regular_file("GAME.p01"));
    EXPECT_EQ(std::filesystem::file_size("GAME.p01"), 0u);
}

TEST_F(P00Output, ExistingFilesAreNeverTouched)
{
    test_support::write_file(dir() / "GAME.p00", "mine");
    EXPECT_EQ(choose("GAME"), "File GAME.p00 exists or cannot be created\n");
    EXPECT_STREQ(tapegrab::try_name, "GAME.p01");
    // The search starts again at 00 on each call, so it prints one line for each taken number
    // before it reaches 02.
    EXPECT_EQ(choose("GAME"),
              "File GAME.p00 exists or cannot be created\n"
              "File GAME.p01 exists or cannot be created\n");
    EXPECT_STREQ(tapegrab::try_name, "GAME.p02");
    EXPECT_EQ(test_support::read_file(dir() / "GAME.p00"), "mine");
}

TEST_F(P00Output, AllHundredNumbersTakenSkipsTheFile)
{
    std::string expected;
    for (int n = 0; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "GAME.p%02d", n);
        test_support::write_file(dir() / name, "");
        expected += std::string("File ") + name + " exists or cannot be created\n";
    }
    expected += "Could not write this file. The maximum file count has\nbeen reached.\n";
    EXPECT_EQ(choose("GAME"), expected);
    EXPECT_EQ(tapegrab::skip_this, 1);
    EXPECT_FALSE(std::filesystem::exists("GAME.p100"));
}

TEST_F(P00Output, NameIsTrimmedAndCutAtItsFirstZeroByte)
{
    struct Case {
        std::string raw;
        const char* file;
    };
    const Case cases[] = {
        {std::string(16, ' '), "_.p00"},
        {"my game         ", "MY_GAME.p00"},
        {std::string("AB\0CDEFGHIJKLMN", 16), "AB.p00"},
        {"\xa0\xa1\xa2\xa3", "_.p01"},  // all outside ASCII: "_" again, so the next number
        {"AUTOMOBILE RACER", "AUTMBLRC.p00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        choose(c.raw);
        EXPECT_STREQ(tapegrab::try_name, c.file);
        EXPECT_TRUE(std::filesystem::exists(c.file));
    }
}

TEST_F(P00Output, HeaderHoldsTheRawSixteenByteName)
{
    // Trailing spaces, a zero byte and bytes above 0x7F all stay as they came off the tape.
    const char c64_name[17] = "my\0game\xff        ";
    test_support::write_file(dir() / "out", "");
    {
        turbotape::io::Descriptor fd(open("out", O_WRONLY));
        ASSERT_TRUE(fd.is_open());
        EXPECT_TRUE(tapegrab::write_p00_header(fd.get(), c64_name));
    }
    // Explicit lengths keep the zero bytes, which would otherwise end the strings early: 8 + 16 +
    // 2 gives 26 bytes.
    const std::string expected = std::string("C64File\0", 8) + std::string(c64_name, 16) + std::string(2, '\0');
    EXPECT_EQ(test_support::read_file(dir() / "out"), expected);

    // On Linux this device opens normally but fails each write for lack of space, so the header
    // function has to return false. Where it cannot be opened, this check is passed over.
    turbotape::io::Descriptor full(open("/dev/full", O_WRONLY));
    if (full.is_open()) {
        EXPECT_FALSE(tapegrab::write_p00_header(full.get(), c64_name));
    }
}

}  // namespace
