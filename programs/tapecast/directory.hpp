// Reaching the programs of any input file by entry number, and the -l listing.
#pragma once

namespace tapecast {

// The maximum number of entries of a T64 archive (its directory size), 0 if unreadable.
int get_total_entries(int ingresso);

// How many entry numbers from 1 to the maximum give a used entry.
int get_used_entries(int ingresso);

// Fills tape_name (25 characters) with the archive's 24-byte tape name and a terminating zero.
void get_tape_name(char* tape_name, int ingresso);

// 1 and the program's values when entry count exists and is used (any count for P00 and program
// files), else 0 with the outputs untouched. entry_name takes 17 characters.
int get_entry(int count, int ingresso, int* start_address, int* end_address, long* offset, char* entry_name);

// Prints the listing of one input file on standard output.
void list_contents(int ingresso);

}  // namespace tapecast
