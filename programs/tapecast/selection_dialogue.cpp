#include "selection_dialogue.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/select.h>
#include <unistd.h>

#include "turbotape/encode/selection.hpp"

namespace tapecast {

namespace {

// Reads standard input a byte at a time, so that what follows the answer stays unread for the
// next question, and waits for it in a way that no stop signal can slip past.
class AnswerReader {
public:
    AnswerReader(const volatile std::sig_atomic_t& stop_flag, const sigset_t& stop_signals)
        : stop_flag_(stop_flag), stop_signals_(stop_signals)
    {
    }

    // One line of up to max_selection_line bytes: through its newline, or up to the end of the
    // input; nothing once standard input has ended before a byte of it, or once stopped.
    std::optional<std::string> read_line()
    {
        std::string line;
        while (line.size() < turbotape::encode::max_selection_line) {
            const int byte = read_byte();
            if (byte == EOF) break;
            line.push_back(char(byte));
            if (byte == '\n') break;
        }
        if (stopped_ || (line.empty() && ended_)) return std::nullopt;
        return line;
    }

private:
    int read_byte()
    {
        for (;;) {
            // The stop signals are held back from the test of the flag until pselect waits with
            // them let through: one that comes in between ends the wait instead of being missed.
            sigset_t outside;
            ::sigprocmask(SIG_BLOCK, &stop_signals_, &outside);
            if (stop_flag_ != 0) {
                ::sigprocmask(SIG_SETMASK, &outside, nullptr);
                stopped_ = true;
                return EOF;
            }
            fd_set input;
            FD_ZERO(&input);
            FD_SET(STDIN_FILENO, &input);
            const int ready = ::pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr, &outside);
            ::sigprocmask(SIG_SETMASK, &outside, nullptr);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            unsigned char byte;
            const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
            if (n == 1) return byte;
            if (n == 0 || errno != EINTR) break;
        }
        ended_ = true;
        return EOF;
    }

    const volatile std::sig_atomic_t& stop_flag_;
    const sigset_t& stop_signals_;
    bool stopped_ = false;
    bool ended_ = false;
};

}  // namespace

std::vector<unsigned> ask_for_entries(const turbotape::containers::ProgramInput& archive,
                                      const volatile std::sig_atomic_t& stop_flag, const sigset_t& stop_signals)
{
    namespace encode = turbotape::encode;
    std::vector<unsigned> used;
    used.reserve(archive.entries().size());
    for (const auto& entry : archive.entries()) used.push_back(entry.number);

    AnswerReader reader(stop_flag, stop_signals);
    std::vector<unsigned> chosen;
    for (;;) {
        std::printf("Enter the numbers of the games you want to convert:");
        std::fflush(stdout);
        // At the end of standard input there is no answer to wait for: keep what was chosen.
        const auto line = reader.read_line();
        if (!line) return chosen;
        auto outcome = encode::parse_selection_line(*line, used, archive.total_entries());
        for (const auto& message : outcome.messages) std::fputs(message.text().c_str(), stdout);
        chosen = encode::merge_selection(chosen, outcome.chosen);
        if (outcome.accepted) return chosen;
    }
}

}  // namespace tapecast
