// Bytes in the pulse format of the C64 ROM's own tape routines.
#pragma once

namespace tapecast {

// Appends the byte marker: a long pulse, then a medium one.
void sync_impulse(int file_desc);

// Appends one byte: eight bit pairs from bit 0 up, the odd-parity bit, the byte marker (414 samples).
void slow_write(int byte, int file_desc);

// Appends that many short pulses; unless start_of_sequence (8 bits) is 0, then the marker and the
// nine countdown bytes start_of_sequence down to start_of_sequence - 8.
void lead_in_sequence(int number_of_short_impulses, int start_of_sequence, int file_desc);

}  // namespace tapecast
