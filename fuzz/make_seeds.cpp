// Writes the seed corpora of the fuzz targets: make_seeds FOLDER puts one subfolder per target
// into FOLDER. The recordings carry the encoder's own waveform, with short pilots so that whole
// files fit into the decoder target's input length.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/p00.hpp"
#include "turbotape/format/t64.hpp"
#include "turbotape/format/turbo_tape.hpp"
#include "turbotape/encode/memory_recording.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "encode/turbo_tape_writer.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
namespace tt = turbotape::format::turbo_tape;

void write_file(const std::string& path, const Bytes& bytes)
{
    turbotape::io::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!fd.is_open() || !turbotape::io::write_all(fd.get(), bytes.data(), bytes.size()) || !fd.reset()) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

std::string folder(const std::string& root, const std::string& target)
{
    std::string path = root + "/" + target;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make_seeds: cannot create %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// 16 name bytes, padded with spaces.
Bytes c64_name(const std::string& text)
{
    Bytes name(16, ' ');
    for (std::size_t i = 0; i < text.size() && i < name.size(); ++i) name[i] = static_cast<unsigned char>(text[i]);
    return name;
}

// A tokenised BASIC line: 10 PRINT"HI", then the end of the program.
const Bytes basic_program = {0x0b, 0x08, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00};

// One file as Turbo Tape bytes on tape: pilot, countdown and header block, pilot, countdown and
// data block with its checksum (spoilt on request), and a short trailer.
Bytes turbo_file(const std::string& name, unsigned start, const Bytes& program, unsigned char header_type,
                 bool bad_checksum)
{
    constexpr int pilot = 12, trailer = 4;
    Bytes tape;
    auto sync = [&] {
        tape.insert(tape.end(), pilot, tt::pilot_byte);
        tape.insert(tape.end(), tt::sync_countdown.begin(), tt::sync_countdown.end());
    };
    unsigned end = start + static_cast<unsigned>(program.size());
    sync();
    tape.push_back(header_type);
    tape.push_back(start & 0xFF);
    tape.push_back(start >> 8);
    tape.push_back(end & 0xFF);
    tape.push_back((end >> 8) & 0xFF);
    tape.push_back(0);
    Bytes name_bytes = c64_name(name);
    tape.insert(tape.end(), name_bytes.begin(), name_bytes.end());
    tape.insert(tape.end(), tt::filler_size, tt::filler_byte);
    sync();
    tape.push_back(tt::block_type_data);
    unsigned char checksum = 0;
    for (unsigned char b : program) {
        tape.push_back(b);
        checksum ^= b;
    }
    tape.push_back(bad_checksum ? checksum ^ 0xFF : checksum);
    tape.insert(tape.end(), trailer, tt::trailer_byte);
    return tape;
}

// The bytes rendered by the encoder's Turbo Tape writer into a WAV file. The RIFF size field,
// which the decoder never reads, gets its lowest bit from inverted: the decoder target's -i.
void write_wav(const std::string& path, const Bytes& tape, bool inverted)
{
    turbotape::encode::WavMemorySink sink;
    turbotape::encode::TurboTapeWriter writer(sink, inverted);
    for (unsigned char b : tape) writer.write_byte(b);
    auto wav = sink.finish();
    if (!wav) std::exit(1);
    (*wav)[4] = static_cast<unsigned char>(((*wav)[4] & 0xFE) | (inverted ? 1 : 0));
    write_file(path, *wav);
}

// The bytes as TAP pulses: 26 (208 cycles) for a 0, 42 (336 cycles) for a 1. In version 1 every
// eighth 1 is written as a long pulse with its length in three bytes.
Bytes tap_bytes(const Bytes& tape, unsigned char version)
{
    Bytes tap = text_bytes("C64-TAPE-RAW");
    tap.push_back(version);
    tap.insert(tap.end(), 7, 0);
    int ones = 0;
    for (unsigned char b : tape) {
        for (int mask = 0x80; mask != 0; mask >>= 1) {
            if (!(b & mask)) tap.push_back(26);
            else if (version == 0 || ++ones % 8 != 0) tap.push_back(42);
            else tap.insert(tap.end(), {0, 0x50, 0x01, 0x00});
        }
    }
    return tap;
}

void write_tap(const std::string& path, const Bytes& tape, unsigned char version)
{
    write_file(path, tap_bytes(tape, version));
}

// Recordings for a target that decodes them (the decoder, tapegrab's T64 output).
void decoder_seeds(const std::string& root, const std::string& target)
{
    std::string dir = folder(root, target);
    Bytes one = turbo_file("FUZZ SEED", 0x0801, basic_program, tt::block_type_header, false);
    write_wav(dir + "/one_file.wav", one, false);
    write_wav(dir + "/one_file_inverted.wav", one, true);
    Bytes two = one;
    Bytes second = turbo_file("second", 0xC000, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, tt::block_type_header_alt, true);
    two.insert(two.end(), second.begin(), second.end());
    write_wav(dir + "/checksum_error.wav", two, false);
    // Ends after the fourth program byte, inside the data block.
    std::size_t data_start = one.size() - 4 - 1 - basic_program.size();
    write_wav(dir + "/cut_in_data.wav", Bytes(one.begin(), one.begin() + data_start + 4), false);
    write_tap(dir + "/one_file_v0.tap", one, 0);
    write_tap(dir + "/two_files_v1.tap", two, 1);
    // A program ending at 65536 (its header holds the end address 0), then one behind it.
    Bytes top = turbo_file("TOP", 0xFFF0, Bytes(16, 0xEA), tt::block_type_header, false);
    top.insert(top.end(), one.begin(), one.end());
    write_tap(dir + "/ends_at_65536.tap", top, 1);
    // Ends right after the header block, before the data block's pilot.
    write_wav(dir + "/cut_after_header.wav", Bytes(one.begin(), one.begin() + 12 + 9 + 193), false);
}

// A ROM-format file as TAP pulse bytes (short 0x30, medium 0x42, long 0x56): each block twice
// (countdown $89..$81, then $09..$01), a byte as a new-data marker, eight bits least significant
// first and a check bit, the block's end as an end-of-data marker and a trailer of short pulses.
Bytes rom_tape_pulses(const std::string& name, unsigned start, const Bytes& program)
{
    constexpr unsigned char short_pulse = 0x30, medium_pulse = 0x42, long_pulse = 0x56;
    constexpr int leader = 300, trailer = 40;
    Bytes pulses;
    auto byte = [&](unsigned char value) {
        pulses.insert(pulses.end(), {long_pulse, medium_pulse});
        int check = 1;
        for (int bit = 0; bit < 8; ++bit) {
            const int one = (value >> bit) & 1;
            check ^= one;
            pulses.insert(pulses.end(), one ? std::initializer_list<unsigned char>{medium_pulse, short_pulse}
                                            : std::initializer_list<unsigned char>{short_pulse, medium_pulse});
        }
        pulses.insert(pulses.end(), check ? std::initializer_list<unsigned char>{medium_pulse, short_pulse}
                                          : std::initializer_list<unsigned char>{short_pulse, medium_pulse});
    };
    auto block = [&](const Bytes& bytes) {
        for (unsigned char first : {0x89, 0x09}) {
            pulses.insert(pulses.end(), leader, short_pulse);
            for (int k = 0; k < 9; ++k) byte(static_cast<unsigned char>(first - k));
            unsigned char checkbyte = 0;
            for (unsigned char b : bytes) {
                byte(b);
                checkbyte ^= b;
            }
            byte(checkbyte);
            pulses.insert(pulses.end(), {long_pulse, short_pulse});
            pulses.insert(pulses.end(), trailer, short_pulse);
        }
    };
    const unsigned end = start + static_cast<unsigned>(program.size());
    Bytes header = {3, static_cast<unsigned char>(start & 0xFF), static_cast<unsigned char>(start >> 8),
                    static_cast<unsigned char>(end & 0xFF), static_cast<unsigned char>(end >> 8)};
    Bytes name_bytes = c64_name(name);
    header.insert(header.end(), name_bytes.begin(), name_bytes.end());
    header.resize(192, 0x20);
    block(header);
    block(program);
    return pulses;
}

// Pulse data for the stream target: byte 0 the version (bit 0) and the largest piece less one
// (bits 1-7), byte 1 the seed of the piece sizes.
void stream_seeds(const std::string& root)
{
    std::string dir = folder(root, "stream_fuzz");
    auto seed = [&](const std::string& name, unsigned char options, const Bytes& pulses) {
        Bytes input = {options, 7};
        input.insert(input.end(), pulses.begin(), pulses.end());
        write_file(dir + "/" + name, input);
    };
    const Bytes rom = rom_tape_pulses("ROM SEED", 0x0801, basic_program);
    seed("rom_program.bin", 1 | (63 << 1), rom);
    Bytes damaged = rom;
    damaged[damaged.size() / 3] = 0x42;  // a short pulse of the first data copy made medium
    seed("rom_repaired.bin", 1 | (15 << 1), damaged);
    // A Turbo Tape file, as in the TAP seeds (26 for a 0, 42 for a 1), then a ROM-format one.
    Bytes mixed;
    for (unsigned char b : turbo_file("TURBO", 0xC000, Bytes{1, 2, 3, 4}, tt::block_type_header, false))
        for (int mask = 0x80; mask != 0; mask >>= 1) mixed.push_back((b & mask) ? 42 : 26);
    mixed.insert(mixed.end(), rom.begin(), rom.end());
    seed("mixed.bin", 0 | (127 << 1), mixed);
}

// Recordings for the audio input: the decoder's 8-bit WAV files, and one as 16-bit samples.
void audio_seeds(const std::string& root)
{
    std::string dir = folder(root, "audio_fuzz");
    Bytes one = turbo_file("FUZZ SEED", 0x0801, basic_program, tt::block_type_header, false);
    write_wav(dir + "/one_file.wav", one, false);
    write_wav(dir + "/one_file_inverted.wav", one, true);
    Bytes wav8;
    {
        turbotape::io::Descriptor fd(::open((dir + "/one_file.wav").c_str(), O_RDONLY));
        unsigned char buffer[4096];
        ssize_t n;
        while (fd.is_open() && (n = turbotape::io::read_full(fd.get(), buffer, sizeof buffer)) > 0)
            wav8.insert(wav8.end(), buffer, buffer + n);
    }
    if (wav8.size() < 44) std::exit(1);
    // The same samples with channels channels of bits bits each (every channel the tape), the
    // header giving block_align bytes per frame (0: the right number).
    auto wav_of = [&](unsigned channels, unsigned bits, unsigned block_align) {
        constexpr unsigned rate = 44100;
        const unsigned bytes = bits / 8;
        const std::size_t frames = wav8.size() - 44;
        Bytes wav(44);
        auto text = [&](std::size_t at, const char* s) { std::copy(s, s + 4, wav.begin() + at); };
        text(0, "RIFF");
        turbotape::format::write_le32(&wav[4], static_cast<std::uint32_t>(36 + frames * channels * bytes));
        text(8, "WAVE");
        text(12, "fmt ");
        turbotape::format::write_le32(&wav[16], 16);
        turbotape::format::write_le16(&wav[20], 1);
        turbotape::format::write_le16(&wav[22], static_cast<std::uint16_t>(channels));
        turbotape::format::write_le32(&wav[24], rate);
        turbotape::format::write_le32(&wav[28], rate * channels * bytes);
        turbotape::format::write_le16(&wav[32], static_cast<std::uint16_t>(block_align ? block_align : channels * bytes));
        turbotape::format::write_le16(&wav[34], static_cast<std::uint16_t>(bits));
        text(36, "data");
        turbotape::format::write_le32(&wav[40], static_cast<std::uint32_t>(frames * channels * bytes));
        for (std::size_t i = 44; i < wav8.size(); ++i) {
            const int sample = bits == 8 ? wav8[i] : (wav8[i] - 128) * 256;
            for (unsigned c = 0; c < channels; ++c)
                for (unsigned b = 0; b < bytes; ++b) wav.push_back(static_cast<unsigned char>((sample >> (8 * b)) & 0xFF));
        }
        return wav;
    };
    write_file(dir + "/one_file_16bit.wav", wav_of(1, 16, 0));
    // Eight channels whose header claims a frame of one byte: read so, the bytes of the channels
    // run into each other (once the source of pulses of negative length).
    write_file(dir + "/eight_channels_block_align_1.wav", wav_of(8, 8, 1));
    write_file(dir + "/eight_channels_16bit_block_align_1.wav", wav_of(8, 16, 1));
}

void encoder_seeds(const std::string& root)
{
    namespace t64 = turbotape::format::t64;
    namespace p00 = turbotape::format::p00;
    std::string dir = folder(root, "encoder_input_fuzz");
    // Each seed starts with the option byte: bit 0 -i, bit 1 -s.
    Bytes prg = {0, 0x01, 0x08};
    prg.insert(prg.end(), basic_program.begin(), basic_program.end());
    write_file(dir + "/program.bin", prg);

    Bytes p00_file = {3};
    p00_file.insert(p00_file.end(), p00::signature.begin(), p00::signature.end());
    Bytes name = c64_name("HELLO");
    p00_file.insert(p00_file.end(), name.begin(), name.end());
    p00_file.insert(p00_file.end(), {0, 0, 0x01, 0x08});
    p00_file.insert(p00_file.end(), basic_program.begin(), basic_program.end());
    write_file(dir + "/p00_stand_alone.bin", p00_file);

    // An archive of slots entries; used[k] says whether entry k + 1 is in use. Every used entry
    // holds the BASIC program, except that the last one claims 16 bytes more than the file has.
    auto archive = [&](unsigned char options, const std::string& signature, const std::vector<bool>& used) {
        Bytes file(1, options);
        Bytes header(t64::header_template.begin(), t64::header_template.end());
        for (std::size_t i = 0; i < t64::signature_size; ++i) header[i] = i < signature.size() ? signature[i] : 0;
        turbotape::format::write_le16(&header[t64::max_entries_offset], static_cast<unsigned>(used.size()));
        turbotape::format::write_le16(&header[t64::used_entries_offset], static_cast<unsigned>(used.size()));
        header.resize(t64::record_position(used.size() + 1), 0);
        std::uint32_t data_at = static_cast<std::uint32_t>(header.size());
        for (std::size_t k = 0; k < used.size(); ++k) {
            if (!used[k]) continue;
            unsigned char* record = &header[t64::record_position(k + 1)];
            record[t64::entry_type_offset] = 1;
            record[t64::file_type_offset] = 1;
            unsigned extra = k + 1 == used.size() ? 16 : 0;
            turbotape::format::write_le16(&record[t64::start_offset], 0x0801);
            turbotape::format::write_le16(&record[t64::end_offset], 0x0801 + basic_program.size() + extra);
            turbotape::format::write_le32(&record[t64::data_offset_offset], data_at);
            Bytes entry_name = c64_name("ENTRY " + std::to_string(k + 1));
            std::copy(entry_name.begin(), entry_name.end(), &record[t64::name_offset]);
        }
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), basic_program.begin(), basic_program.end());
        return file;
    };
    write_file(dir + "/t64_one_entry.bin", archive(0, "C64 tape image file", {true}));
    write_file(dir + "/t64_three_slots.bin", archive(1, "C64S tape image file", {true, false, true}));
    write_file(dir + "/t64_no_slots.bin", archive(0, "C64S tape file", {}));
    write_file(dir + "/one_byte.bin", {0, 0x42});
}

void selection_seeds(const std::string& root)
{
    std::string dir = folder(root, "selection_fuzz");
    // First byte: 5 entries, of which 1, 2 and 4 are used (mask 01011 above the count).
    const char example_archive = static_cast<char>((0x0B << 3) | 5);
    const std::vector<std::string> lines = {
        "1-3\n", "4,2,2\n", "4-\n", "-2\n", "0-2\n", "-\n", "0\n", "\n", "1,,4,\n", "3-2\n4\n",
        "7-\n1\n", "1-2-4\n2\n", "1, 4\n2\n", "2;4\n", "9\n", "99999999\n", "1\r\n", "2",
        std::string(120, '1') + "\n4\n"};
    int n = 0;
    for (const std::string& line : lines)
        write_file(dir + "/line" + std::to_string(++n), text_bytes(example_archive + line));
    write_file(dir + "/no_slots", text_bytes(std::string(1, '\0') + "-\n"));
}

void name_reduction_seeds(const std::string& root)
{
    std::string dir = folder(root, "name_reduction_fuzz");
    const std::vector<std::string> names = {
        "GAME", "my game", "MY_GAME", "PART.1", "HELLO-WORLD", "SPACE RACE II", "OCEAN ODYSSEY",
        "AUTOMOBILE RACER", "AEIOU AEIOU AEIO", "A1B2C3D4E5F6G7H8", "1234567890ABCDEF", "$%&", "",
        "DEMO*", "AE IOUBCDFGHJK", "\xC1\xC2 GAME \xFF", "SEVENTEEN CHARS!!"};
    int n = 0;
    for (const std::string& name : names) write_file(dir + "/name" + std::to_string(++n), text_bytes(name));
}

// The page's target: 16 bytes of choices (polarity, four block sizes, channel order, stop, picture
// interval, count slip), then a recording: tapecast's own of a short program in both formats, the
// Turbo Tape one also as two channels of 16 bits with the tape on the second, and the decoder's
// TAP files. The recording is halved to the lowest rate the scan takes, to keep the seeds small.
void page_seeds(const std::string& root)
{
    std::string dir = folder(root, "page_fuzz");
    Bytes prg = {0x01, 0x08};
    prg.insert(prg.end(), basic_program.begin(), basic_program.end());
    // Every other sample of an 8-bit WAV file at 44100 Hz, with the header saying so.
    auto halved = [](const Bytes& wav, unsigned channels, unsigned bits) {
        constexpr unsigned rate = 22050;
        const unsigned bytes = bits / 8;
        Bytes out(wav.begin(), wav.begin() + 44);
        turbotape::format::write_le16(&out[22], static_cast<std::uint16_t>(channels));
        turbotape::format::write_le32(&out[24], rate);
        turbotape::format::write_le32(&out[28], rate * channels * bytes);
        turbotape::format::write_le16(&out[32], static_cast<std::uint16_t>(channels * bytes));
        turbotape::format::write_le16(&out[34], static_cast<std::uint16_t>(bits));
        for (std::size_t i = 44; i < wav.size(); i += 2) {
            const int sample = bits == 8 ? wav[i] : (wav[i] - 128) * 256;
            for (unsigned c = 0; c < channels; ++c) {
                // The first of two channels is silent.
                const int value = channels == 2 && c == 0 ? (bits == 8 ? 128 : 0) : sample;
                for (unsigned b = 0; b < bytes; ++b) out.push_back(static_cast<unsigned char>((value >> (8 * b)) & 0xFF));
            }
        }
        const std::uint32_t data = static_cast<std::uint32_t>(out.size() - 44);
        turbotape::format::write_le32(&out[4], 36 + data);
        turbotape::format::write_le32(&out[40], data);
        return out;
    };
    // Polarity from the signal, blocks of 128 samples as the audio input gives them (the last of
    // 4096, as a file is read), channels in order, no stop before the end, a picture every block.
    const Bytes choices = {2, 128, 0, 128, 0, 128, 0, 0, 16, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    auto seed = [&](const std::string& name, Bytes choice_bytes, const Bytes& file) {
        choice_bytes.insert(choice_bytes.end(), file.begin(), file.end());
        write_file(dir + "/" + name, choice_bytes);
    };
    const turbotape::encode::MemoryInput input{"program", prg, {}};
    for (const auto format : {turbotape::encode::TapeFormat::turbo_tape, turbotape::encode::TapeFormat::rom}) {
        const bool rom = format == turbotape::encode::TapeFormat::rom;
        auto wav = turbotape::encode::record_wav_in_memory(std::span(&input, 1), {false, false, format});
        if (!wav) std::exit(1);
        const std::string name = rom ? "rom" : "turbo";
        seed(name + ".wav", choices, halved(*wav, 1, 8));
        if (rom) continue;
        // Stopped halfway, inverted, blocks of odd sizes, channels in turn reversed.
        Bytes stopped = {0, 0xFF, 0x0F, 7, 0, 0x01, 0x10, 300 & 0xFF, 300 >> 8, 0xA3, 0, 0x80, 3, 0, 0, 0};
        seed(name + "_stereo_16bit_stopped.wav", stopped, halved(*wav, 2, 16));
    }
    Bytes one = turbo_file("FUZZ SEED", 0x0801, basic_program, tt::block_type_header, false);
    Bytes top = turbo_file("TOP", 0xFFF0, Bytes(16, 0xEA), tt::block_type_header, false);
    top.insert(top.end(), one.begin(), one.end());
    seed("ends_at_65536.tap", choices, tap_bytes(top, 1));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 1;
    }
    const std::string root = argv[1];
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make_seeds: cannot create %s\n", root.c_str());
        return 1;
    }
    decoder_seeds(root, "decoder_fuzz");
    decoder_seeds(root, "t64_output_fuzz");
    encoder_seeds(root);
    selection_seeds(root);
    name_reduction_seeds(root);
    audio_seeds(root);
    stream_seeds(root);
    page_seeds(root);
    return 0;
}
