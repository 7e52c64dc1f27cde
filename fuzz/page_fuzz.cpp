// The web page's logic driven natively as the page drives it. The input is a few bytes of choices
// and then a recording file: a TAP file is measured and decoded; anything else is read as audio
// (libsndfile standing in for the browser's decoder) and its channels go in blocks through the
// scanner, whose TAP file is decoded, and through the listener, stopped where the choices say.
// Every file listed must be one the page can show, the TAP and T64 downloads must read back, and
// the listener must give the files the decoding of its own TAP file gives.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "fuzz/scratch.hpp"
#include "tapescan/audio_input.hpp"
#include "turbotape/containers/program_input.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/rom_tape.hpp"
#include "turbotape/format/tap.hpp"
#include "web/page_decoding.hpp"
#include "web/page_listener.hpp"
#include "web/page_scanner.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace tap = turbotape::format::tap;

// The choices at the input's start.
constexpr std::size_t polarity_offset = 0;     // the polarity choice, modulo 3
constexpr std::size_t block_sizes_offset = 1;  // four 16-bit block sizes, used in turn
constexpr std::size_t block_size_count = 4;
constexpr std::size_t channel_order_offset = 9;  // how each block's channels are ordered
constexpr std::size_t stop_offset = 10;          // 16 bits: where the listener stops, in 65536ths
constexpr std::size_t picture_offset = 12;       // the listener's picture every this many blocks
constexpr std::size_t count_slip_offset = 13;    // measure() told this many samples more than the block's
constexpr std::size_t choices_size = 16;

constexpr std::size_t largest_block = 16384;  // samples
// Compressed audio can unpack to far more than its size; this many frames are enough.
constexpr std::size_t most_frames = 1 << 20;

constexpr unsigned memory_size = 0x10000;  // bytes of the C64's memory, the highest end address
constexpr std::size_t name_size = 16;      // characters of a C64 file name

// Sample rates a browser's audio context takes, in Hz.
constexpr int lowest_browser_rate = 8000;
constexpr int highest_browser_rate = 384000;

const char* const polarity_choices[] = {"normal", "inverted", "signal"};

struct Choices {
    std::string polarity;
    std::array<std::size_t, block_size_count> block_sizes{};
    std::uint8_t channel_order = 0;
    double stop_fraction = 1;
    std::size_t picture_every = 1;
    std::size_t count_slip = 0;
};

Choices read_choices(const std::uint8_t* data)
{
    Choices choices;
    choices.polarity = polarity_choices[data[polarity_offset] % 3];
    for (std::size_t i = 0; i < block_size_count; ++i) {
        const unsigned value = data[block_sizes_offset + 2 * i] | (data[block_sizes_offset + 2 * i + 1] << 8);
        choices.block_sizes[i] = 1 + value % largest_block;
    }
    choices.channel_order = data[channel_order_offset];
    const unsigned stop = data[stop_offset] | (data[stop_offset + 1] << 8);
    choices.stop_fraction = stop == 0xFFFF ? 1.0 : stop / 65536.0;
    choices.picture_every = 1 + data[picture_offset] % 16;
    choices.count_slip = data[count_slip_offset] % 4;
    return choices;
}

// The order of the channels in block number block: rotated, and reversed when the choice's bit
// for the block says so.
std::vector<int> channel_order(const Choices& choices, std::size_t block, int channels)
{
    std::vector<int> order(static_cast<std::size_t>(channels));
    const std::size_t rotation = (block * (choices.channel_order & 0x0F)) % order.size();
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>((i + rotation) % order.size());
    if ((choices.channel_order >> 4) & (1u << (block % 4))) std::reverse(order.begin(), order.end());
    return order;
}

// As the page tells a TAP file from audio: by its signature.
bool is_tap(std::span<const std::uint8_t> file)
{
    return file.size() >= tap::signature.size() && std::equal(tap::signature.begin(), tap::signature.end(), file.begin());
}

bool known(const std::string& value, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return value == name; });
}

std::vector<page::ListedFile> of_format(const std::vector<page::ListedFile>& files, const char* format)
{
    std::vector<page::ListedFile> chosen;
    std::copy_if(files.begin(), files.end(), std::back_inserter(chosen),
                 [&](const page::ListedFile& file) { return file.format == format; });
    return chosen;
}

void check_histogram(const page::HistogramPicture& picture)
{
    if (picture.edges_us.size() != picture.counts.size() + 1) fuzz::fail("histogram edges and counts disagree");
    if (!std::is_sorted(picture.edges_us.begin(), picture.edges_us.end())) fuzz::fail("histogram edges out of order");
    for (double count : picture.counts)
        if (!(count >= 0) || !std::isfinite(count)) fuzz::fail("a histogram count of " + std::to_string(count));
    if ((picture.short_us > 0) != (picture.long_us > 0)) fuzz::fail("one cluster without the other");
    if (picture.short_us > 0 && !(picture.short_us < picture.long_us)) fuzz::fail("clusters out of order");
    if (!(picture.threshold_us > 0)) fuzz::fail("no threshold");
}

void check_reading(const page::Reading& reading, int channels)
{
    check_histogram(reading.histogram);
    if (reading.channel < 0 || reading.channel >= channels) fuzz::fail("a reading of no channel");
    if (!known(reading.polarity, {"normal", "inverted"})) fuzz::fail("a polarity of " + reading.polarity);
}

std::string positions(const std::vector<std::size_t>& list)
{
    std::string text;
    for (std::size_t position : list) text += (text.empty() ? "" : " ") + std::to_string(position);
    return text;
}

// The file in a failure's message.
std::string described(const page::ListedFile& file)
{
    return file.format + " " + file.type + " " + std::to_string(file.start) + "-" + std::to_string(file.end) + " " +
           file.verdict + ", " + std::to_string(file.bytes.size()) + " bytes";
}

void check_file(const page::ListedFile& file)
{
    const auto fail = [&](const std::string& what) { fuzz::fail(what + ": " + described(file)); };
    if (std::find_if(std::begin(page::verdicts), std::end(page::verdicts),
                     [&](const char* verdict) { return file.verdict == verdict; }) == std::end(page::verdicts))
        fail("a verdict of " + file.verdict);
    if (!known(file.format, {"turbo", "rom"})) fail("a format of " + file.format);
    if (!known(file.type, {"program", "relocatable-program", "data"})) fail("a type of " + file.type);
    if (file.format == "turbo" && file.type != "program") fail("a Turbo Tape file that is no program");
    if (file.verdict == "repaired" && file.format != "rom") fail("a repaired Turbo Tape file");
    if (file.start > file.end) fail("a file listed from " + std::to_string(file.start) + " to " + std::to_string(file.end));
    if (file.end > memory_size) fail("a file ending past the C64's memory");
    if (file.name.size() > name_size) fail("a name longer than a C64 name");
    std::size_t data_size = file.bytes.size();
    if (file.type != "data") {
        if (file.bytes.size() < 2) fail("a program file without its address");
        if ((file.bytes[0] | (file.bytes[1] << 8)) != (file.start & 0xFFFF)) fail("a program file of another address");
        data_size -= 2;
        // A ROM-format program takes its data block as it came, which a bad or cut-off block may
        // make longer.
        const bool whole = file.verdict == "ok" || file.verdict == "repaired";
        if (data_size > file.end - file.start && (file.format == "turbo" || whole))
            fail("more program bytes than the addresses hold");
    }
    if (file.verdict == "ok" && file.type != "data" && data_size != file.end - file.start)
        fail("a complete program without all its bytes");
    if (!std::is_sorted(file.repaired_positions.begin(), file.repaired_positions.end()) ||
        (!file.repaired_positions.empty() && file.repaired_positions.back() >= data_size))
        fail("repaired positions outside the data (" + positions(file.repaired_positions) + ")");
    if (!std::is_sorted(file.repaired_header_positions.begin(), file.repaired_header_positions.end()) ||
        (!file.repaired_header_positions.empty() && file.repaired_header_positions.back() >= turbotape::format::rom_tape::header_block_size))
        fail("repaired header positions outside the header block (" + positions(file.repaired_header_positions) + ")");
}

// The T64 download read back holds programs that were listed, in their order.
void check_archive(const std::vector<page::ListedFile>& files, const std::optional<Bytes>& t64)
{
    const std::size_t programs = std::count_if(files.begin(), files.end(), [](const page::ListedFile& file) {
        return file.type != "data";
    });
    if (!t64) return;
    if (programs == 0) fuzz::fail("an archive without a program listed");
    const auto input = turbotape::containers::ProgramInput::from_memory(*t64);
    if (input.kind() != turbotape::containers::InputKind::t64) fuzz::fail("the T64 download does not read back");
    if (input.entries().empty() || input.entries().size() > programs) fuzz::fail("the T64 download holds other programs");
    std::size_t next = 0;
    for (const auto& entry : input.entries()) {
        while (next < files.size() && (files[next].type == "data" || files[next].start != entry.start_address ||
                                       files[next].name != entry.name.text_without_trailing_spaces()))
            ++next;
        if (next == files.size()) fuzz::fail("a T64 entry of no program listed, or out of order");
        ++next;
    }
}

void check_tap_file(const Bytes& file)
{
    if (!is_tap(file) || file.size() < tap::header_size) fuzz::fail("the TAP download has no TAP header");
    const std::uint32_t length = turbotape::format::read_le32(&file[tap::data_length_offset]);
    if (length != file.size() - tap::header_size) fuzz::fail("the TAP download's length field is wrong");
    if (!page::measure_tap(file)) fuzz::fail("the TAP download cannot be measured");
}

bool same_files(const std::vector<page::ListedFile>& a, const std::vector<page::ListedFile>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const page::ListedFile& x, const page::ListedFile& y) {
        return x.name == y.name && x.format == y.format && x.type == y.type && x.start == y.start && x.end == y.end &&
               x.verdict == y.verdict && x.repaired_positions == y.repaired_positions &&
               x.repaired_header_positions == y.repaired_header_positions && x.bytes == y.bytes;
    });
}

// A TAP file decoded as the page decodes a download, with its files checked.
page::Decoded decode_checked(const Bytes& file)
{
    auto decoded = page::decode_tap(file);
    if (!decoded) fuzz::fail("the page's own TAP file does not decode: " + decoded.error().detail);
    for (const page::ListedFile& listed : decoded->files) check_file(listed);
    check_archive(decoded->files, decoded->t64);
    return std::move(decoded.value());
}

// The channels the browser would decode, each a sequence of samples.
struct Audio {
    double sample_rate = 0;
    std::vector<std::vector<float>> channels;
    std::size_t frames = 0;
};

bool read_audio(std::span<const std::uint8_t> file, Audio& audio)
{
    auto input = tapescan::AudioInput::open_memory(file);
    if (!input) return false;
    // The page decodes at the recording's own rate kept within what a browser's audio context
    // takes; the samples stand for the browser's resampling.
    audio.sample_rate = std::clamp(input->sample_rate(), lowest_browser_rate, highest_browser_rate);
    audio.channels.resize(static_cast<std::size_t>(input->channels()));
    std::vector<float> interleaved;
    while (audio.frames < most_frames) {
        auto read = input->read(interleaved, 4096);
        if (!read || read.value() == 0) break;
        for (std::size_t i = 0; i < read.value(); ++i)
            for (std::size_t c = 0; c < audio.channels.size(); ++c)
                audio.channels[c].push_back(interleaved[i * audio.channels.size() + c]);
        audio.frames += read.value();
    }
    return true;
}

// Feeds frames [0, end) of the audio in the chosen blocks; after each block, after_block(block).
template <class Measurer, class AfterBlock>
void feed(const Audio& audio, const Choices& choices, std::size_t end, Measurer& measurer, AfterBlock after_block)
{
    const int channels = static_cast<int>(audio.channels.size());
    for (std::size_t at = 0, block = 0; at < end; ++block) {
        const std::size_t count = std::min(choices.block_sizes[block % block_size_count], end - at);
        for (int channel : channel_order(choices, block, channels)) {
            const std::span<float> buffer = measurer.block(count);
            if (buffer.size() != count) fuzz::fail("a block buffer of the wrong size");
            const auto& samples = audio.channels[static_cast<std::size_t>(channel)];
            std::copy(samples.begin() + static_cast<std::ptrdiff_t>(at),
                      samples.begin() + static_cast<std::ptrdiff_t>(at + count), buffer.begin());
            measurer.measure(channel, count + choices.count_slip);
        }
        at += count;
        after_block(block);
    }
}

void read_tap(std::span<const std::uint8_t> file)
{
    auto measured = page::measure_tap(file);
    if (!measured) {
        if (file.size() >= tap::header_size) fuzz::fail("a TAP file with its header not measured");
        return;
    }
    check_histogram(measured->histogram);
    auto decoded = page::decode_tap(file);
    if (!decoded) return;
    for (const page::ListedFile& listed : decoded->files) check_file(listed);
    check_archive(decoded->files, decoded->t64);
}

void scan_audio(const Audio& audio, const Choices& choices)
{
    const int channels = static_cast<int>(audio.channels.size());
    page::PulseScanner scanner(audio.sample_rate, channels, choices.polarity);
    if (scanner.refusal()) {
        if (scanner.finish()) fuzz::fail("a refused scan finished");
        return;
    }
    feed(audio, choices, audio.frames, scanner, [](std::size_t) {});
    auto scanned = scanner.finish();
    if (!scanned) return;
    check_reading(scanned->reading, channels);
    check_tap_file(scanned->tap);
    decode_checked(scanned->tap);
}

void listen_to_audio(const Audio& audio, const Choices& choices)
{
    const int channels = static_cast<int>(audio.channels.size());
    page::PulseListener listener(audio.sample_rate, channels, choices.polarity);
    if (listener.refusal()) {
        if (listener.finish() || listener.picture()) fuzz::fail("a refused listener went on");
        if (!listener.heard().files.empty()) fuzz::fail("a refused listener heard files");
        return;
    }
    const auto stop = static_cast<std::size_t>(static_cast<double>(audio.frames) * choices.stop_fraction);
    std::vector<page::ListedFile> heard;
    bool taken = false;
    feed(audio, choices, stop, listener, [&](std::size_t block) {
        page::Heard now = listener.heard();
        if (taken && !now.taken) fuzz::fail("the reading taken was let go");
        taken = now.taken;
        if (!taken && !now.files.empty()) fuzz::fail("files heard before a reading was taken");
        heard.insert(heard.end(), now.files.begin(), now.files.end());
        if (block % choices.picture_every == 0) {
            auto picture = listener.picture();
            if (!picture) fuzz::fail("no picture while listening");
            if (picture->taken != taken) fuzz::fail("the picture and heard() disagree on the reading taken");
            check_reading(picture->reading, channels);
        }
    });

    auto end = listener.finish();
    if (!end) {
        const std::string& why = end.error().detail;
        if (why != "no tape signal found" && why.rfind("the TAP file would be too long", 0) != 0)
            fuzz::fail("the listener failed with: " + why);
        if (!heard.empty()) fuzz::fail("files heard, and then no tape signal");
    } else {
        if (!end->reading.taken) fuzz::fail("the end without a reading taken");
        check_reading(end->reading.reading, channels);
        heard.insert(heard.end(), end->new_files.begin(), end->new_files.end());
        if (!same_files(heard, end->files)) fuzz::fail("the files heard are not all the files");
        for (const page::ListedFile& listed : end->files) check_file(listed);
        if (!end->t64) fuzz::fail("the T64 download could not be built: " + end->t64.error().detail);
        check_archive(end->files, *end->t64);
        check_tap_file(end->tap);
        // The downloads hold what was listed: the TAP file decodes to the same files of each
        // format (a ROM-format file whose verdict is final only after a Turbo Tape file behind it
        // is heard after that file) and, heard in the same order, to the same archive.
        const page::Decoded again = decode_checked(end->tap);
        for (const char* format : {"turbo", "rom"})
            if (!same_files(of_format(again.files, format), of_format(end->files, format)))
                fuzz::fail("the TAP download decodes to other files");
        if (same_files(again.files, end->files) && again.t64 != *end->t64)
            fuzz::fail("the TAP download decodes to another archive");
    }

    // After the stop: finish() fails, nothing more is heard, the picture stays drawable.
    if (listener.finish()) fuzz::fail("a second finish() succeeded");
    const std::span<float> buffer = listener.block(16);
    std::fill(buffer.begin(), buffer.end(), 0.5f);
    listener.measure(0, 16);
    if (!listener.heard().files.empty()) fuzz::fail("files heard after the stop");
    if (auto picture = listener.picture(); !picture) fuzz::fail("no picture after the stop");
    else check_reading(picture->reading, channels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < choices_size) return 0;
    const Choices choices = read_choices(data);
    const std::span<const std::uint8_t> file(data + choices_size, size - choices_size);
    if (is_tap(file)) {
        read_tap(file);
        return 0;
    }
    Audio audio;
    if (!read_audio(file, audio)) return 0;
    scan_audio(audio, choices);
    listen_to_audio(audio, choices);
    return 0;
}
