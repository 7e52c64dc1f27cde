// The -t output mode: every decoded file becomes one entry of a single T64 archive.
#pragma once

#include <string>

namespace tapegrab {

// Before the first header search: creates the temporary data file (its descriptor goes to
// uscita), completes t64_name with ".t64" where needed, refuses an archive that is the input
// recording itself, and creates the archive. Prints the messages and returns 5 on failure, 0 when ready.
int t64_prepare(std::string& t64_name, int input_descriptor);

// Called just before a file's data bytes are written to uscita.
void t64_begin_file();

// After a file's verdict: records the file (addresses = start low, start high, end low, end high)
// when keep is true, else prints "Skipping %s\n". Sets end_of_file when the table is full.
// Returns true when the file was recorded.
bool t64_end_file(const unsigned char addresses[4], const char* c64_name, bool keep);

// After the loop: writes the archive (tape_name is the -n text or nullptr), removes the temporary
// file and an archive without files. Returns false (message printed) when the archive could not be
// written completely.
bool t64_finish(const char* tape_name);

}  // namespace tapegrab
