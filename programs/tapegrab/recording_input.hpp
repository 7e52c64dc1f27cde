// Recognising the input recording and reading it front to back through one 256-byte buffer.
#pragma once

#include <cstddef>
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

// The buffer behind buffered_read_byte, inline so that taking a byte costs no call; only the reader
// itself touches it.
namespace input_buffer {
inline constexpr std::size_t size = 256;
inline unsigned char buf[size];
inline std::size_t buf_len = size;  // bytes the last fill delivered
inline std::size_t buf_pos = size;  // index of the next byte to deliver
}  // namespace input_buffer

// Fills the empty buffer from fd; the first new byte as 0..255, or -1 once the input has ended.
int refill_buffer(int fd);

// The next byte of fd as 0..255, or -1 once the input has ended (or a read failed).
inline int buffered_read_byte(int fd)
{
    using namespace input_buffer;
    if (buf_pos == buf_len) return refill_buffer(fd);
    return buf[buf_pos++];
}

// File position of the next byte buffered_read_byte will deliver.
int buffered_position(int fd);

}  // namespace tapegrab
