// Creating the decoder's output files by name.
#pragma once

namespace tapegrab {

// Creates name exclusively (mode 0644) with its descriptor in uscita; returns 1 when the file
// exists or cannot be created, 0 when a new, empty file is open.
int file_exists(const char* name);

// Writes "pc_name.pNN" into try_name and returns try_name.
char* choose_name(const char* pc_name, int files_with_this_name);

}  // namespace tapegrab
