#include "selection_dialogue.hpp"

#include <array>
#include <cstdio>
#include <string_view>

#include "turbotape/encode/selection.hpp"

namespace tapecast {

std::vector<unsigned> ask_for_entries(const turbotape::containers::ProgramInput& archive)
{
    namespace encode = turbotape::encode;
    std::vector<unsigned> used;
    used.reserve(archive.entries().size());
    for (const auto& entry : archive.entries()) used.push_back(entry.number);

    std::vector<unsigned> chosen;
    std::array<char, encode::max_selection_line + 1> line;  // the line and its terminating zero
    for (;;) {
        std::printf("Enter the numbers of the games you want to convert:");
        std::fflush(stdout);
        // At the end of standard input there is no answer to wait for: keep what was chosen.
        if (std::fgets(line.data(), int(line.size()), stdin) == nullptr) return chosen;
        auto outcome = encode::parse_selection_line(std::string_view(line.data()), used, archive.total_entries());
        for (const auto& message : outcome.messages) std::fputs(message.text().c_str(), stdout);
        chosen = encode::merge_selection(chosen, outcome.chosen);
        if (outcome.accepted) return chosen;
    }
}

}  // namespace tapecast
