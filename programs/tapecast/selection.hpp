// The chosen entries of a T64 archive, and the typed line that chooses them.
#pragma once

#include <vector>

namespace tapecast {

// The selection: entry numbers, strictly ascending, so each is converted once and in order.
extern std::vector<int> files_to_convert;

// Inserts count at its place in the selection; nothing happens if it is already there.
void add_to_list(int count);

// Releases the whole selection.
void empty_list();

// Adds every used entry from lower to upper to the selection; prints a line for every other one.
void set_range(int lower, int upper, int ingresso);

// Copies the next token of buffer from *pointerb on into range and advances *pointerb past the
// character that ended it; sets *end_of_line at the line's end, *invalid_character (with a message)
// when that character is neither a digit, a minus sign, a comma nor the line's end.
void extract_range(const char* buffer, char* range, int* pointerb, int* end_of_line, int* invalid_character);

// Selects the entries one token names; sets *invalid_character (with a message) if it is malformed.
void extract_numbers(const char* range, int* invalid_character, int ingresso);

// Asks for entry numbers until a line is accepted or standard input ends.
void get_range_from_keyboard(int ingresso);

}  // namespace tapecast
