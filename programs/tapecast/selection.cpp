#include "tapecast/selection.hpp"

#include <algorithm>
#include <cstdio>

#include "tapecast/directory.hpp"

namespace tapecast {

std::vector<int> files_to_convert;

namespace {

// Every number typed is brought into these bounds, whatever its number of digits.
constexpr int lowest_entry = 1;
constexpr int highest_entry = 65536;

// Room for a typed line: 99 characters and the terminating zero.
constexpr int line_size = 100;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal digits at *position on, advancing past them. Digits beyond the bounds no longer
// change the result, so any number of them is safe.
int read_number(const char* text, int* position)
{
    int value = 0;
    while (is_digit(text[*position])) {
        if (value <= highest_entry) value = value * 10 + (text[*position] - '0');
        ++*position;
    }
    return value;
}

int clamp_entry(int value) { return std::clamp(value, lowest_entry, highest_entry); }

}  // namespace

void add_to_list(int count)
{
    auto place = std::lower_bound(files_to_convert.begin(), files_to_convert.end(), count);
    if (place != files_to_convert.end() && *place == count) return;
    files_to_convert.insert(place, count);
}

void empty_list()
{
    files_to_convert.clear();
    files_to_convert.shrink_to_fit();
}

void set_range(int lower, int upper, int ingresso)
{
    int start_address, end_address;
    long offset;
    char entry_name[17];
    for (int count = lower; count <= upper; ++count) {
        if (get_entry(count, ingresso, &start_address, &end_address, &offset, entry_name))
            add_to_list(count);
        else
            std::printf("Entry %d is not used or does not exist\n", count);
    }
}

void extract_range(const char* buffer, char* range, int* pointerb, int* end_of_line, int* invalid_character)
{
    *end_of_line = 0;
    *invalid_character = 0;
    int pointerr = 0;
    for (;;) {
        char c = buffer[*pointerb];
        ++*pointerb;
        if (is_digit(c) || c == '-') {
            range[pointerr++] = c;
            continue;
        }
        range[pointerr] = 0;
        if (c == 0 || c == '\n') {
            *end_of_line = 1;
        } else if (c != ',') {
            std::printf("Invalid character: %c\n", c);
            *invalid_character = 1;
        }
        return;
    }
}

void extract_numbers(const char* range, int* invalid_character, int ingresso)
{
    *invalid_character = 0;
    int position = 0;
    int start = read_number(range, &position);
    if (range[position] == 0) {
        if (position == 0) return;  // an empty token selects nothing
        start = clamp_entry(start);
        set_range(start, start, ingresso);
        return;
    }
    // A token holds only digits and minus signs, so a minus sign follows here.
    if (position == 0) start = lowest_entry;
    ++position;
    int digits_from = position;
    int end = read_number(range, &position);
    if (range[position] != 0) {
        std::printf("Too many '-' signs in range %s\n", range);
        *invalid_character = 1;
        return;
    }
    if (position == digits_from) end = get_total_entries(ingresso);
    start = clamp_entry(start);
    end = clamp_entry(end);
    if (start > end) {
        std::printf("The range %s is invalid\n", range);
        *invalid_character = 1;
        return;
    }
    set_range(start, end, ingresso);
}

void get_range_from_keyboard(int ingresso)
{
    char buffer[line_size];
    char range[line_size];
    for (;;) {
        int pointer = 0;
        std::printf("Enter the numbers of the games you want to convert:");
        std::fflush(stdout);
        // At the end of standard input there is no answer to wait for: keep what was chosen.
        if (std::fgets(buffer, line_size, stdin) == nullptr) return;
        int end_of_line = 0;
        int invalid_character = 0;
        while (!end_of_line && !invalid_character) {
            extract_range(buffer, range, &pointer, &end_of_line, &invalid_character);
            if (!invalid_character) extract_numbers(range, &invalid_character, ingresso);
        }
        if (!invalid_character) return;
    }
}

}  // namespace tapecast
