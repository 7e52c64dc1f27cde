// The typed line that chooses entries of a T64 archive: single numbers and ranges separated by
// commas, such as "1,4-6,9-".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace turbotape::encode {

// The longest line the dialogue reads at once; the rest of a longer line answers the next question.
constexpr std::size_t max_selection_line = 99;

// Every number typed is brought into these bounds, whatever its number of digits.
constexpr unsigned lowest_entry_number = 1;
constexpr unsigned highest_entry_number = 65536;

// One thing the line makes the program say.
struct SelectionMessage {
    enum class Kind {
        entries_not_used,     // one line per entry from first_entry to last_entry
        invalid_character,    // character is neither a digit, '-', ',' nor the line's end
        too_many_minus_signs, // token holds two or more '-'
        invalid_range,        // token's start lies above its end
    };
    Kind kind;
    unsigned first_entry = 0;
    unsigned last_entry = 0;
    char character = 0;
    std::string token;

    // The lines to print, each ending in a newline.
    std::string text() const;

    friend bool operator==(const SelectionMessage&, const SelectionMessage&) = default;
};

struct SelectionOutcome {
    std::vector<unsigned> chosen;           // used entries the line names, ascending, each once
    std::vector<SelectionMessage> messages;  // in the order they arise
    bool accepted = true;  // false: the line is rejected and the question is asked again; the
                           // entries of the tokens in front of the bad one stay chosen
};

// Interprets one typed line (it ends at its newline, a zero byte or its end) for an archive whose
// used entries are used_entries (ascending) out of total_entries slots. "N" chooses N, "N-M" N to
// M, "-M" 1 to M, "N-" N to total_entries, "-" all; empty tokens choose nothing. Entries that are
// not used are left out with a message; they do not reject the line.
SelectionOutcome parse_selection_line(std::string_view line, std::span<const unsigned> used_entries,
                                      unsigned total_entries);

// The entries of both, ascending, each once.
std::vector<unsigned> merge_selection(const std::vector<unsigned>& chosen, const std::vector<unsigned>& more);

}  // namespace turbotape::encode
