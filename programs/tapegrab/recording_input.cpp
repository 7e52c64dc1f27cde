/*
 * Tells WAV and TAP recordings apart by their fixed header bytes, then feeds the recording through
 * one shared buffer. Both checks read at explicit offsets and yield 0 for no match. init_buffering
 * must precede each new input, because it alone clears the remembered end of input.
 */
#include "tapegrab/recording_input.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <unistd.h>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/wav.hpp"

namespace tapegrab {

std::uint8_t tap_version = 0;

namespace {

constexpr std::string_view TAP_header = "C64-TAPE-RAW";
constexpr off_t tap_version_offset = 12;

using namespace input_buffer;
using turbotape::io::read_at;
bool input_ended = false;  // a fill delivered nothing: the input stays ended

}  // namespace

int check_if_WAV(int ingresso)
{
    namespace wav = turbotape::format::wav;
    std::array<unsigned char, wav::riff_id.size()> riff;
    if (!read_at(ingresso, 0, riff.data(), riff.size()) || riff != wav::riff_id) return 0;
    std::array<unsigned char, wav::wave_fmt_id.size()> wave_fmt;
    if (!read_at(ingresso, 8, wave_fmt.data(), wave_fmt.size()) || wave_fmt != wav::wave_fmt_id) return 0;
    std::array<unsigned char, wav::fmt_body.size()> lettura;
    if (!read_at(ingresso, wav::fmt_body_offset, lettura.data(), lettura.size())) return 0;
    // A WAV whose format fields differ from the expected ones gives 2, not 0, so check_if_valid
    // does not go on to try TAP.
    return lettura == wav::fmt_body ? 1 : 2;
}

int check_if_TAP(int ingresso)
{
    std::array<unsigned char, TAP_header.size()> signature;
    if (!read_at(ingresso, 0, signature.data(), signature.size()) ||
        !std::equal(signature.begin(), signature.end(), TAP_header.begin()))
        return 0;
    unsigned char version;
    if (!read_at(ingresso, tap_version_offset, &version, 1)) return 0;
    tap_version = version;
    return 3;
}

int check_if_valid(int ingresso)
{
    int result = check_if_WAV(ingresso);
    return result != 0 ? result : check_if_TAP(ingresso);
}

void init_buffering()
{
    buf_len = size;
    buf_pos = size;
    input_ended = false;
}

int refill_buffer(int fd)
{
    buf_pos = 0;
    buf_len = 0;
    // After an end or a read error, later calls return -1 without reading, even if the descriptor
    // could deliver more.
    if (input_ended) return -1;
    ssize_t n;
    do n = ::read(fd, buf, size);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        input_ended = true;
        return -1;
    }
    buf_len = static_cast<std::size_t>(n);
    return buf[buf_pos++];
}

int buffered_position(int fd)
{
    off_t here = ::lseek(fd, 0, SEEK_CUR);
    // Bytes fetched but not yet consumed are subtracted: offset 1000 with buf_len 1000 and buf_pos
    // 10 gives 10.
    return static_cast<int>(here - static_cast<off_t>(buf_len - buf_pos));
}

}  // namespace tapegrab
