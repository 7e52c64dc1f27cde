/*
 * Builds Turbo Tape recordings in memory, each stage taking the previous one's result: a TurboFile
 * becomes block bytes, the bytes become bits, and the bits become WAV samples or TAP cycle counts,
 * to which a file header is added last. The functions share no state beyond the constant pulse
 * shapes, so a caller can stop at a stage, alter the result and pass it on. data_byte_index and
 * sample_count give positions in the byte and sample sequences and have to agree with the
 * builders: a change to the block layout or a pulse length must reach them as well.
 */
#include "turbo_tape_generator.hpp"

#include <bit>

#include "turbotape/format/turbo_tape.hpp"
#include "turbotape/format/tap.hpp"
#include "turbotape/format/wav.hpp"

namespace test_support {

namespace {

namespace tt = turbotape::format::turbo_tape;

// One pulse of each kind, a full cycle; normal polarity has its upper half first.
constexpr std::array<unsigned char, 15> normal_one = {151, 193, 223, 237, 233, 210, 173, 128,
                                                      83,  46,  23,  19,  33,  63,  105};
constexpr std::array<unsigned char, 9> normal_zero = {161, 211, 223, 190, 128, 66, 33, 45, 95};
// A 0 drawn out to 12 samples, its maximum as far in as a 1's so that it measures 12 before either.
constexpr std::array<unsigned char, 12> long_zero = {143, 188, 217, 222, 202, 162, 113, 68, 39, 34, 54, 94};

template <std::size_t n>
void append_pulse(Bytes& out, const std::array<unsigned char, n>& shape, bool inverted)
{
    for (unsigned char s : shape) out.push_back(inverted ? 256 - s : s);
}

void append_pilot_and_countdown(Bytes& out, std::size_t pilot_length, const Bytes& countdown)
{
    out.insert(out.end(), pilot_length, tt::pilot_byte);
    out.insert(out.end(), countdown.begin(), countdown.end());
}

// An end at or below start counts as an empty program, where the unsigned difference would wrap
// round to a huge size.
std::size_t program_size(const TurboFile& f) { return f.end > f.start ? f.end - f.start : 0; }

// Past the end of f.data the program reads as zeros, so a TurboFile whose end - start exceeds its
// data still gives a block of full length.
unsigned char data_byte(const TurboFile& f, std::size_t k) { return k < f.data.size() ? f.data[k] : 0; }

}  // namespace

std::array<unsigned char, 16> name_bytes(const std::string& text)
{
    std::array<unsigned char, 16> n;
    n.fill(' ');
    for (std::size_t i = 0; i < text.size() && i < n.size(); ++i) n[i] = static_cast<unsigned char>(text[i]);
    return n;
}

TurboFile make_file(const std::string& text, unsigned start, const Bytes& data)
{
    TurboFile f;
    f.start = start;
    // Not cut to 16 bits: 16384 bytes at 0xC000 give 65536, and program_size stays right.
    f.end = start + static_cast<unsigned>(data.size());
    f.name = name_bytes(text);
    f.data = data;
    return f;
}

Bytes header_block_bytes(const TurboFile& f)
{
    Bytes out;
    append_pilot_and_countdown(out, f.pilot_length, f.header_countdown);
    out.push_back(f.header_type);
    out.push_back(f.start & 0xFF);
    out.push_back((f.start >> 8) & 0xFF);
    out.push_back(f.end & 0xFF);
    out.push_back((f.end >> 8) & 0xFF);
    out.push_back(0);
    out.insert(out.end(), f.name.begin(), f.name.end());
    out.insert(out.end(), tt::filler_size, tt::filler_byte);
    return out;
}

Bytes data_block_bytes(const TurboFile& f)
{
    Bytes out;
    append_pilot_and_countdown(out, f.pilot_length, f.data_countdown);
    out.push_back(f.data_type);
    // Zeros that fill up short data leave the XOR as it is.
    unsigned char x = 0;
    for (std::size_t k = 0; k < program_size(f); ++k) {
        out.push_back(data_byte(f, k));
        x ^= data_byte(f, k);
    }
    out.push_back(f.checksum.value_or(x));
    return out;
}

Bytes file_bytes(const TurboFile& f)
{
    Bytes out = header_block_bytes(f);
    Bytes data = data_block_bytes(f);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), f.trailer_length, tt::trailer_byte);
    return out;
}

std::size_t data_byte_index(const TurboFile& f, std::size_t k)
{
    // The 1 is the data type byte between the countdown and the program.
    return header_block_bytes(f).size() + f.pilot_length + f.data_countdown.size() + 1 + k;
}

std::string prg_of(const TurboFile& f)
{
    std::string s;
    s.push_back(static_cast<char>(f.start & 0xFF));
    s.push_back(static_cast<char>((f.start >> 8) & 0xFF));
    for (std::size_t k = 0; k < program_size(f); ++k) s.push_back(static_cast<char>(data_byte(f, k)));
    return s;
}

Bits bytes_to_bits(const Bytes& bytes)
{
    Bits bits;
    bits.reserve(bytes.size() * 8);
    for (unsigned char b : bytes)
        for (int i = 7; i >= 0; --i) bits.push_back((b >> i) & 1);
    return bits;
}

std::size_t sample_count(const Bytes& bytes, std::size_t count)
{
    std::size_t n = 0;
    // Eight bits of 9 samples make 72, and a 1 takes 15 - 9 = 6 more: the byte 0x09 takes 72 + 12
    // = 84 samples. The extra length of long data zeros is not counted.
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) n += 72 + 6 * std::popcount(bytes[i]);
    return n;
}

Bytes bits_to_samples(const Bits& bits, bool inverted)
{
    Bytes out;
    out.reserve(bits.size() * 15);
    for (int b : bits) {
        if (b) append_pulse(out, normal_one, inverted);
        else append_pulse(out, normal_zero, inverted);
    }
    return out;
}

Bytes file_samples(const TurboFile& f, bool inverted)
{
    const Bits bits = bytes_to_bits(file_bytes(f));
    if (!f.long_data_zeros) return bits_to_samples(bits, inverted);
    // Bit range of the program bytes alone, half open: the type byte before it and the checksum
    // after it keep their 9-sample zeros.
    const std::size_t first = data_byte_index(f, 0) * 8, end = data_byte_index(f, program_size(f)) * 8;
    Bytes out;
    out.reserve(bits.size() * 15);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) append_pulse(out, normal_one, inverted);
        else if (i >= first && i < end) append_pulse(out, long_zero, inverted);
        else append_pulse(out, normal_zero, inverted);
    }
    return out;
}

Bytes silence(double seconds)
{
    return Bytes(static_cast<std::size_t>(seconds * turbotape::format::wav::sample_rate), turbotape::format::wav::silence);
}

Bytes recording_samples(const std::vector<TurboFile>& files, bool inverted)
{
    Bytes out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) {
            Bytes gap = silence();
            out.insert(out.end(), gap.begin(), gap.end());
        }
        Bytes s = file_samples(files[i], inverted);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

std::string wav_file(const Bytes& samples)
{
    auto header = turbotape::format::wav::make_header(static_cast<std::uint32_t>(turbotape::format::wav::header_size + samples.size()));
    std::string s(header.begin(), header.end());
    s.append(samples.begin(), samples.end());
    return s;
}

std::string wav_recording(const std::vector<TurboFile>& files, bool inverted)
{
    return wav_file(recording_samples(files, inverted));
}

std::vector<std::uint32_t> bits_to_cycles(const Bits& bits)
{
    std::vector<std::uint32_t> cycles;
    cycles.reserve(bits.size());
    // Both are multiples of 8, so tap_file stores them exactly, as 42 and 25.
    for (int b : bits) cycles.push_back(b ? 336 : 200);
    return cycles;
}

std::string tap_file(const std::vector<std::uint32_t>& cycles, unsigned char version)
{
    std::string s = "C64-TAPE-RAW";
    s.push_back(static_cast<char>(version));
    s.append(3, '\0');
    std::string pulses;
    for (std::uint32_t c : cycles) {
        // 2040 / 8 = 255 is the most one byte holds. Below 8 the quotient would be 0, the mark of
        // a long pulse, so such lengths take the long form too.
        if (c <= 2040 && c >= 8) {
            pulses.push_back(static_cast<char>(c / 8));
        } else {
            pulses.push_back('\0');
            // Version 0 keeps no length after the zero byte; the others get the low 24 bits, low
            // byte first: 2041 is stored as 00 F9 07 00 in hex.
            if (version != 0)
                for (int i = 0; i < 3; ++i) pulses.push_back(static_cast<char>((c >> (8 * i)) & 0xFF));
        }
    }
    std::uint32_t size = static_cast<std::uint32_t>(pulses.size());
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    return s + pulses;
}

std::string tap_recording(const std::vector<TurboFile>& files, unsigned char version)
{
    std::vector<std::uint32_t> cycles;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) cycles.push_back(turbotape::format::tap::pal_clock);  // one second without a pulse
        auto c = bits_to_cycles(bytes_to_bits(file_bytes(files[i])));
        cycles.insert(cycles.end(), c.begin(), c.end());
    }
    return tap_file(cycles, version);
}

std::string cut_tap(const std::string& tap_file, std::size_t length)
{
    // length counts stored bytes, not pulses, so the cut can fall inside the four bytes of a long
    // pulse.
    std::string cut = tap_file.substr(0, turbotape::format::tap::pulses_offset + length);
    for (int i = 0; i < 4; ++i)
        cut[turbotape::format::tap::data_length_offset + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return cut;
}

}  // namespace test_support
