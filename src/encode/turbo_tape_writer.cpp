/*
 * Renders Turbo Tape files from tables that hold the finished samples of all 256 byte values in
 * both polarities, so writing a byte is a table copy. A Batch gathers these rows and passes them
 * to the sink in larger pieces, the last one when it is destroyed. Each write method therefore
 * uses a Batch of its own that ends before the next one starts, which keeps the signal in order.
 * write_file strings these parts together and feeds the data through byte by byte, so the length
 * of a file does not affect memory.
 */
#include "encode/turbo_tape_writer.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include "pulse_shape.hpp"
#include "turbotape/format/turbo_tape.hpp"

namespace turbotape::encode {

namespace {

namespace tt = turbotape::format::turbo_tape;

// One pulse per bit, samples at 44100 Hz; in normal polarity the half above 128 comes first.
constexpr PulseShape<15> normal_one = {151, 193, 223, 237, 233, 210, 173, 128,
                                       83,  46,  23,  19,  33,  63,  105};           // 1 bit, about 340 us
constexpr PulseShape<9> normal_zero = {161, 211, 223, 190, 128, 66, 33, 45, 95};  // 0 bit, about 204 us
constexpr PulseShape<15> inverted_one = mirrored(normal_one);
constexpr PulseShape<9> inverted_zero = mirrored(normal_zero);
static_assert(centred(normal_one) && centred(normal_zero));

// How many bytes of 2 open each block and how many zeros close a file (about a second each).
constexpr std::size_t pilot_length = 630;
// A zero byte takes 8 * 9 = 72 samples, so the trailer is 45360 samples long.
constexpr std::size_t trailer_length = 630;

// Eight pulses of 15 samples make 120, the row width of the tables.
constexpr std::size_t longest_byte = 8 * normal_one.size();  // samples of the byte 255

// Every byte value rendered once: its pulses, most significant bit first, and their length.
struct ByteShapes {
    std::array<std::array<std::uint8_t, longest_byte>, 256> samples{};
    // The count fits in 8 bits, as it runs from 72 for byte 0 to 120 for byte 255; byte 2 has
    // seven short pulses and a long one, 7 * 9 + 15 = 78.
    std::array<std::uint8_t, 256> length{};
};

// Must stay constexpr, since both tables below are built at compile time.
template <std::size_t One, std::size_t Zero>
constexpr ByteShapes render_bytes(const PulseShape<One>& one, const PulseShape<Zero>& zero)
{
    ByteShapes shapes;
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::size_t n = 0;
        for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
            if (byte & mask)
                for (std::uint8_t s : one) shapes.samples[byte][n++] = s;
            else
                for (std::uint8_t s : zero) shapes.samples[byte][n++] = s;
        }
        shapes.length[byte] = std::uint8_t(n);
    }
    return shapes;
}

constexpr ByteShapes normal_bytes = render_bytes(normal_one, normal_zero);
constexpr ByteShapes inverted_bytes = render_bytes(inverted_one, inverted_zero);

// Samples of several bytes gathered for one append to the sink.
class Batch {
public:
    Batch(SampleSink& sink, bool inverted) : sink_(sink), shapes_(inverted ? inverted_bytes : normal_bytes) {}
    // A copy would append the same waiting samples a second time.
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { flush(); }

    void add(std::uint8_t byte)
    {
        // Room for a whole row is required even for a short byte, because the copy below has a
        // fixed size. What it leaves beyond the byte's length is overwritten by the next byte or
        // never sent.
        if (used_ + longest_byte > samples_.size()) flush();
        // The whole row is copied at once; only its length counts.
        std::memcpy(samples_.data() + used_, shapes_.samples[byte].data(), longest_byte);
        used_ += shapes_.length[byte];
    }

    void flush()
    {
        if (used_ != 0) sink_.append(std::span(samples_.data(), used_));
        used_ = 0;
    }

private:
    SampleSink& sink_;
    const ByteShapes& shapes_;
    // Left uninitialised on purpose of speed or not, only the first used_ samples are ever read.
    std::array<std::uint8_t, 64 * longest_byte> samples_;
    std::size_t used_ = 0;
};

}  // namespace

TurboTapeWriter::TurboTapeWriter(SampleSink& sink, bool inverted) : sink_(sink), inverted_(inverted) {}

void TurboTapeWriter::write_byte(std::uint8_t byte)
{
    Batch batch(sink_, inverted_);
    batch.add(byte);
}

void TurboTapeWriter::write_bytes(std::span<const std::uint8_t> bytes)
{
    Batch batch(sink_, inverted_);
    for (std::uint8_t b : bytes) batch.add(b);
}

void TurboTapeWriter::write_repeated(std::uint8_t byte, std::size_t count)
{
    Batch batch(sink_, inverted_);
    for (std::size_t i = 0; i < count; ++i) batch.add(byte);
}

void TurboTapeWriter::write_sync()
{
    write_repeated(tt::pilot_byte, pilot_length);
    write_bytes(tt::sync_countdown);
}

std::uint64_t TurboTapeWriter::write_file(const FileHeader& header, std::uint64_t data_length, io::ByteSource& data)
{
    std::array<std::uint8_t, tt::header_block_size> block;
    // Filled first, so that whatever the fields below do not set is filler.
    block.fill(tt::filler_byte);
    block[0] = tt::block_type_header;
    block[tt::header_start_low] = header.addresses.start_low;
    block[tt::header_start_high] = header.addresses.start_high;
    block[tt::header_end_low] = header.addresses.end_low;
    block[tt::header_end_high] = header.addresses.end_high;
    block[tt::header_unnamed] = 0;
    for (std::size_t i = 0; i < tt::name_size; ++i) block[tt::header_name + i] = header.name.bytes[i];

    write_sync();
    write_bytes(block);
    write_sync();

    std::uint64_t missing = 0;
    // Covers the data bytes only, not the block type in front of them.
    std::uint8_t checksum = 0;
    {
        Batch batch(sink_, inverted_);
        batch.add(tt::block_type_data);
        for (std::uint64_t i = 0; i < data_length; ++i) {
            int next = data.next();
            // A negative value means that no byte could be had. The loop goes on to data_length
            // all the same, and the 0 put in its place leaves the checksum unchanged.
            if (next < 0) ++missing;
            std::uint8_t b = next < 0 ? 0 : std::uint8_t(next);
            batch.add(b);
            checksum ^= b;
        }
        batch.add(checksum);
    }
    write_repeated(tt::trailer_byte, trailer_length);
    return missing;
}

}  // namespace turbotape::encode
