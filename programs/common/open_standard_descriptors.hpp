// Standard input, output and error that are open, so that no file a program opens lands on them.
#pragma once

namespace programs {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed: a program started with
// one of them closed would otherwise get it for the next file it opens, and its messages would go
// into that file. False when /dev/null cannot be opened; the program must then not go on.
bool open_standard_descriptors();

}  // namespace programs
