// Turning the recording into bits: one call consumes one pulse, short = 0, long = 1.
#pragma once

namespace tapegrab {

// The next WAV pulse of ingresso; 1 for every call once the input has ended.
int bit();

// The next TAP pulse of ingresso; 0 for every call once the input has ended.
int tap_bit();

// Clears the pulse counts and summed lengths of both bit values.
void init_stats();

// Prints count and average length of the 0 pulses, then of the 1 pulses, up to the first never seen.
void print_stats();

}  // namespace tapegrab
