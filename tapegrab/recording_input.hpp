// Recognising the input recording and reading it front to back through one 256-byte buffer.
#pragma once

#include <cstdint>

namespace tapegrab {

extern std::uint8_t tap_version;  // version byte of a TAP input, set by check_if_TAP

// 0 not a WAV file, 1 a WAV file in the accepted sample format, 2 a WAV file in another format.
int check_if_WAV(int ingresso);

// 3 for a TAP file (its version goes to tap_version), else 0.
int check_if_TAP(int ingresso);

// The result of check_if_WAV when not 0, else that of check_if_TAP. Moves the file position.
int check_if_valid(int ingresso);

// Empties the buffer so that the next read fills it from the current file position.
void init_buffering();

// The next byte of fd as 0..255, or -1 once the input has ended (or a read failed).
int buffered_read_byte(int fd);

// File position of the next byte buffered_read_byte will deliver.
int buffered_position(int fd);

}  // namespace tapegrab
