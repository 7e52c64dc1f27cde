// The PC64 name reduction: the worked examples, the limits and the device check.
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.hpp"
#include "tapegrab/output_naming.hpp"
#include "turbotape/containers/name_reduction.hpp"

using turbotape::containers::reduce_name;

namespace {

class NameReduction : public containers_test::InScratchDir {};

// The reduction as tapegrab runs it, with the check for a terminal of the reduced name.
std::string reduced(const std::string& name)
{
    auto out = reduce_name(name, tapegrab::is_terminal);
    EXPECT_TRUE(out.has_value()) << name;
    return out.value_or("");
}

TEST_F(NameReduction, WorkedExamples)
{
    struct Case {
        const char* c64_name;
        const char* dos_name;
    };
    const Case cases[] = {
        {"GAME", "GAME"},
        {"my game", "MY_GAME"},
        {"MY_GAME", "MYGAME"},
        {"PART.1", "PART1"},
        {"HELLO-WORLD", "HELLWRLD"},
        {"SPACE RACE II", "SPACERAC"},
        {"OCEAN ODYSSEY", "OCNDYSSY"},
        {"AUTOMOBILE RACER", "AUTMBLRC"},
        {"AEIOU AEIOU AEIO", "AEIOUAEI"},
        {"A1B2C3D4E5F6G7H8", "12345678"},
        {"1234567890ABCDEF", "34567890"},
        {"$%&", "_"},
        {"", "_"},  // sixteen spaces, once the trailing spaces are gone
        {"DEMO*", "*"},
        {"WHAT?", "*"},
        // An emptied position is no consonant, so the vowel stage starts at B.
        {"AE IOUBCDFGHJK", "AEIOUBCD"},
        // Eight characters after the first pass are never shortened.
        {"A-E-I-O-", "A_E_I_O_"},
        {"\x80\xff" "ABCDEFGHIJ\xc1", "ABCDFGHJ"},
        {"YYYYYYYYYY", "YYYYYYYY"},  // Y is not a vowel
        {"ab.cd", "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c64_name);
        EXPECT_EQ(reduced(c.c64_name), c.dos_name);
    }
}

TEST_F(NameReduction, SixteenSpacesWithoutTrimmingBecomeUnderscores)
{
    // The decoder trims first; on its own the reduction treats spaces as '_' and shortens them.
    EXPECT_EQ(reduced("                "), "________");
}

TEST(NameReductionLimits, NameLongerThanSixteenIsRefused)
{
    EXPECT_FALSE(reduce_name("ABCDEFGHIJKLMNOPQ").has_value());
    EXPECT_EQ(reduce_name("ABCDEFGHIJKLMNOP"), "ABCDFGHJ");  // O, I, E, then P, N, M, L, K
    // The name ends at its first zero byte, so what follows it neither counts nor shows.
    EXPECT_EQ(reduce_name(std::string("GAME\0ABCDEFGHIJKLMNOP", 21)), "GAME");
}

TEST(NameReductionLimits, EveryByteInTheVowelPosition)
{
    // Nine characters with c behind the first consonant: a vowel goes in the vowel stage, any other
    // letter or digit stays while the last letter goes; the rest never counted or went first.
    for (int c = 1; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : ch;
        std::string expected = "BCDFGHJK";
        if (c == '*' || c == '?') expected = "*";
        else if (std::isalnum(c) && !std::strchr("AEIOU", upper)) expected = std::string("B") + upper + "CDFGHJ";
        EXPECT_EQ(reduce_name(std::string("B") + ch + "CDFGHJK"), expected) << c;
    }
}

TEST_F(NameReduction, RegularFilesAndFifosKeepTheirName)
{
    test_support::write_file(dir() / "GAME", "x");
    ASSERT_EQ(mkfifo("PIPE", 0600), 0);

    // Opening a FIFO that has no writer must not wait for one.
    auto pending = std::async(std::launch::async, [] { return reduced("PIPE"); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        int writer = open("PIPE", O_WRONLY | O_NONBLOCK);  // releases the blocked open
        ADD_FAILURE() << "the device check blocked on a FIFO";
        pending.wait();
        if (writer >= 0) close(writer);
        return;
    }
    EXPECT_EQ(pending.get(), "PIPE");
    EXPECT_EQ(reduced("GAME"), "GAME");
}

// A pseudo-terminal stands in for a console device named like the reduced name.
class TerminalDevice : public NameReduction {
protected:
    void SetUp() override
    {
        NameReduction::SetUp();
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) GTEST_SKIP() << "no pseudo-terminals";
        slave_ = ptsname(master_);
    }
    void TearDown() override
    {
        if (master_ >= 0) close(master_);
        NameReduction::TearDown();
    }
    void device_named(const char* name) { ASSERT_EQ(symlink(slave_.c_str(), name), 0); }

    int master_ = -1;
    std::string slave_;
};

TEST_F(TerminalDevice, NameOfATerminalIsChanged)
{
    for (const char* name : {"CON", "ABCDEFGH", "ABCDEFG_", "A"}) device_named(name);
    EXPECT_EQ(reduced("con"), "CON_");
    EXPECT_EQ(reduced("ABCDEFGH"), "ABCDEFG_");
    EXPECT_EQ(reduced("ABCDEFG-"), "ABCDEFGX");
    EXPECT_EQ(reduced("A"), "A_");
    EXPECT_EQ(reduced("CONSOLE"), "CONSOLE");  // no such device
}

TEST_F(TerminalDevice, CheckDoesNotTakeAControllingTerminal)
{
    device_named("CON");
    // A new session has no controlling terminal; opening a terminal without O_NOCTTY would
    // make it the session's controlling terminal, visible through /dev/tty.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setsid() < 0) _exit(2);
        if (reduce_name("CON", tapegrab::is_terminal) != "CON_") _exit(3);
        int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
        _exit(tty < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: terminal became controlling, 3: name not changed";
}

}  // namespace
