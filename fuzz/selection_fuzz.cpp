// The selection-line parser on arbitrary typed lines against a small archive.
//
// The first byte of a fuzz input shapes the archive (bits 0-2: the maximum number of entries,
// 0 to 7; bits 3-7: which of the entries 1 to 5 are used); the rest is what the user types, of
// which the first line of at most 99 characters is taken, as the dialogue reads it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch.hpp"
#include "turbotape/encode/selection.hpp"

using turbotape::encode::SelectionMessage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    unsigned total = data[0] & 7;
    std::vector<unsigned> used;
    for (unsigned k = 1; k <= 5 && k <= total; ++k)
        if ((data[0] >> 3) & (1u << (k - 1))) used.push_back(k);

    std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t line_end = std::min(typed.find('\n'), typed.size());
    if (line_end < typed.size()) ++line_end;  // the newline belongs to the line
    std::string_view line = typed.substr(0, std::min(line_end, turbotape::encode::max_selection_line));

    auto outcome = turbotape::encode::parse_selection_line(line, used, total);
    auto again = turbotape::encode::parse_selection_line(line, used, total);
    if (again.chosen != outcome.chosen || again.messages != outcome.messages || again.accepted != outcome.accepted)
        fuzz::fail("the same line parsed twice gives different outcomes");

    // Whatever was typed, the selection holds used entries only, each once, in ascending order.
    for (std::size_t i = 0; i < outcome.chosen.size(); ++i) {
        if (!std::binary_search(used.begin(), used.end(), outcome.chosen[i]))
            fuzz::fail("selection holds an entry that is not used: " + std::to_string(outcome.chosen[i]));
        if (i > 0 && outcome.chosen[i - 1] >= outcome.chosen[i]) fuzz::fail("selection not strictly ascending");
    }
    std::size_t rejections = 0;
    for (const auto& m : outcome.messages) {
        std::string text = m.text();
        if (text.empty() || text.back() != '\n') fuzz::fail("a message without its line end");
        if (m.kind != SelectionMessage::Kind::entries_not_used) {
            ++rejections;
            continue;
        }
        if (m.first_entry < 1 || m.last_entry > 65536 || m.first_entry > m.last_entry)
            fuzz::fail("a not-used message outside the entry numbers");
        for (unsigned n : used)
            if (n >= m.first_entry && n <= m.last_entry) fuzz::fail("a used entry reported as not used");
    }
    // A rejected line says why exactly once, as its last message.
    if (rejections != (outcome.accepted ? 0u : 1u)) fuzz::fail("rejection messages do not match the verdict");
    if (!outcome.accepted && outcome.messages.back().kind == SelectionMessage::Kind::entries_not_used)
        fuzz::fail("the reason for a rejection is not the last message");
    return 0;
}
