// Reading Turbo Tape bytes and finding the start of a block in the bit stream of generic_bit.
#pragma once

namespace tapegrab {

// The next eight bits, the first one read as bit 7. Does not look at end_of_file.
unsigned char readbyte();

// Reads past a pilot and a complete sync countdown 9..1, so that the next readbyte is a block
// type; returns early, with the position meaningless, once end_of_file is set.
void seek_for_header();

}  // namespace tapegrab
