/*
 * Turns a typed line such as "1-3,7,9-" into a sorted list of entry numbers and the messages to
 * show with it. LineParser cuts the line at commas, take_token reads each piece as a number or a
 * range, and choose checks the range against the entries in use, all of them adding to one
 * SelectionOutcome. An unused entry only causes a message, while a malformed token or a foreign
 * character clears accepted and ends the parse. Lists from several lines can then be joined by
 * merge_selection, which relies on their order.
 */
#include "turbotape/encode/selection.hpp"

#include <algorithm>
#include <iterator>
#include <string>

namespace turbotape::encode {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal digits at position on, advancing past them. Digits beyond the bounds no longer
// change the result, so any number of them is safe.
unsigned read_number(std::string_view text, std::size_t& position)
{
    // Once value has passed the highest entry number it stops growing, so it cannot overflow, yet
    // it stays above the bound and is clamped to it later. The digits are still consumed, or the
    // caller would take the rest for something else.
    unsigned value = 0;
    while (position < text.size() && is_digit(text[position])) {
        if (value <= highest_entry_number) value = value * 10 + unsigned(text[position] - '0');
        ++position;
    }
    return value;
}

// A number outside the range is moved to the nearest bound, not rejected.
unsigned clamp_entry(unsigned value) { return std::clamp(value, lowest_entry_number, highest_entry_number); }

// Builds the outcome of one line, token by token.
class LineParser {
public:
    LineParser(std::span<const unsigned> used_entries, unsigned total_entries)
        : used_(used_entries), total_(total_entries)
    {
    }

    // Good for one line only, as the outcome is moved out at the end. After a rejection the
    // entries of earlier tokens are still in chosen, so the caller has to look at accepted: "3,5x"
    // keeps entry 3 if it is used, drops the 5 and reports the x.
    SelectionOutcome parse(std::string_view line)
    {
        std::size_t position = 0;
        for (;;) {
            std::string token;
            char ended_by = 0;
            while (position < line.size()) {
                char c = line[position++];
                if (is_digit(c) || c == '-') {
                    token.push_back(c);
                    continue;
                }
                ended_by = c;
                break;
            }
            bool end_of_line = ended_by == 0 || ended_by == '\n';
            if (!end_of_line && ended_by != ',') {
                reject({SelectionMessage::Kind::invalid_character, 0, 0, ended_by, {}});
                break;
            }
            if (!take_token(token)) break;
            if (end_of_line) break;
        }
        // Tokens may overlap or come in any order: with all entries used, "5,1-3,2" gives 1, 2, 3,
        // 5.
        std::sort(outcome_.chosen.begin(), outcome_.chosen.end());
        outcome_.chosen.erase(std::unique(outcome_.chosen.begin(), outcome_.chosen.end()), outcome_.chosen.end());
        return std::move(outcome_);
    }

private:
    void reject(SelectionMessage message)
    {
        outcome_.messages.push_back(std::move(message));
        outcome_.accepted = false;
    }

    // Chooses the entries one token names; false when it is malformed.
    bool take_token(const std::string& token)
    {
        std::size_t position = 0;
        unsigned start = read_number(token, position);
        if (position == token.size()) {
            if (position != 0) choose(clamp_entry(start), clamp_entry(start));  // an empty token chooses nothing
            return true;
        }
        // A token holds only digits and minus signs, so a minus sign follows here.
        if (position == 0) start = lowest_entry_number;
        // Steps over the minus sign and remembers where the end number should begin, so that a
        // missing one can be told from a 0.
        std::size_t digits_from = ++position;
        unsigned end = read_number(token, position);
        // Something is left only if a second minus sign stopped the reading, as in "1-2-3" or
        // "--".
        if (position != token.size()) {
            reject({SelectionMessage::Kind::too_many_minus_signs, 0, 0, 0, token});
            return false;
        }
        // An open range runs to the last entry: with 20 entries "4-" means 4 to 20, and "-" alone
        // means all of them.
        if (position == digits_from) end = total_;
        start = clamp_entry(start);
        end = clamp_entry(end);
        // Compared after clamping, so two ends that both lie beyond the highest entry form a valid
        // range of one.
        if (start > end) {
            reject({SelectionMessage::Kind::invalid_range, 0, 0, 0, token});
            return false;
        }
        choose(start, end);
        return true;
    }

    // Every used entry from lower to upper; a message for every other one, runs of them in one.
    void choose(unsigned lower, unsigned upper)
    {
        // Needs used_ in ascending order without duplicates: used only moves on when n meets it,
        // so a repeated number would hold it back and every later entry would count as unused.
        auto used = std::lower_bound(used_.begin(), used_.end(), lower);
        for (unsigned n = lower; n <= upper; ++n) {
            if (used != used_.end() && *used == n) {
                outcome_.chosen.push_back(n);
                ++used;
                continue;
            }
            auto& messages = outcome_.messages;
            // With 1, 2 and 5 used, the range 1 to 6 yields one message for 3 to 4 and one for 6.
            // The run may also continue from the token before, as in "3,4".
            if (!messages.empty() && messages.back().kind == SelectionMessage::Kind::entries_not_used &&
                messages.back().last_entry + 1 == n)
                messages.back().last_entry = n;
            else
                messages.push_back({SelectionMessage::Kind::entries_not_used, n, n, 0, {}});
        }
    }

    std::span<const unsigned> used_;
    unsigned total_;
    SelectionOutcome outcome_;
};

}  // namespace

std::string SelectionMessage::text() const
{
    switch (kind) {
    case Kind::entries_not_used: {
        std::string lines;
        for (unsigned n = first_entry; n <= last_entry; ++n)
            lines += "Entry " + std::to_string(n) + " is not used or does not exist\n";
        return lines;
    }
    case Kind::invalid_character: return std::string("Invalid character: ") + character + "\n";
    case Kind::too_many_minus_signs: return "Too many '-' signs in range " + token + "\n";
    case Kind::invalid_range: return "The range " + token + " is invalid\n";
    }
    return {};
}

SelectionOutcome parse_selection_line(std::string_view line, std::span<const unsigned> used_entries,
                                      unsigned total_entries)
{
    return LineParser(used_entries, total_entries).parse(line);
}

// Both lists must be sorted, as parse_selection_line leaves them; an entry found in both appears
// once.
std::vector<unsigned> merge_selection(const std::vector<unsigned>& chosen, const std::vector<unsigned>& more)
{
    std::vector<unsigned> all;
    all.reserve(chosen.size() + more.size());
    std::set_union(chosen.begin(), chosen.end(), more.begin(), more.end(), std::back_inserter(all));
    return all;
}

}  // namespace turbotape::encode
