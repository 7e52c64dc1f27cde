// The -p output mode: PC64 P00 files named by the PC64 reduction of the C64 name.
#pragma once

namespace tapegrab {

// Reduces c64_name (the 16 raw name bytes, zero-terminated) to a PC name and creates the first
// free name.p00 .. name.p99: on success try_name names it and uscita is open; else skip_this = 1.
void p00_choose_output(const char* c64_name);

// Writes the 26-byte P00 header for the 16 raw name bytes; false when the write failed.
bool write_p00_header(int fd, const char* c64_name);

// Creates the first free pc_name.p00 .. pc_name.p99 (try_name, uscita); else sets skip_this.
void automatic_rename(const char* pc_name);

}  // namespace tapegrab
