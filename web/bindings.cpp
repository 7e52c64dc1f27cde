// The JavaScript face of the page's logic (page_*.hpp). Bytes cross as Uint8Array and Float32Array
// copies, results as plain objects; a failure is an object with an `error` text, since the module
// is built without exceptions.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <malloc.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "page_decoding.hpp"
#include "page_listener.hpp"
#include "page_recording.hpp"
#include "page_scanner.hpp"

namespace {

using emscripten::val;

std::vector<std::uint8_t> bytes_from_js(const val& array)
{
    return emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
}

// A Uint8Array holding a copy of bytes.
val bytes_to_js(std::span<const std::uint8_t> bytes)
{
    return val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

val failure(const std::string& message)
{
    val result = val::object();
    result.set("error", message);
    return result;
}

// Raw bytes as text with one character per byte (the byte's value as its code point), so that
// C64 character codes above 127 survive the way into JavaScript.
std::string byte_text(const std::string& raw)
{
    std::string utf8;
    for (unsigned char byte : raw) {
        if (byte < 0x80) {
            utf8.push_back(static_cast<char>(byte));
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

template <class T>
val list_to_js(const std::vector<T>& values)
{
    val list = val::array();
    for (const T& value : values) list.call<void>("push", double(value));
    return list;
}

// A Float32Array over the module's block buffer, valid until the next call into the module.
val block_to_js(std::span<float> block)
{
    return val(emscripten::typed_memory_view(block.size(), block.data()));
}

val refusal_to_js(const std::optional<std::string>& refusal)
{
    return refusal ? failure(*refusal) : val::object();
}

// ---- Recording ----

// What an input file holds: { kind: "t64" | "p00" | "prg" | "none", tape_name, entries: [{ number,
// name, start, end }] }, the entries being the used ones in ascending order.
val read_input(const val& js_bytes)
{
    const page::InputContents contents = page::read_input(bytes_from_js(js_bytes));
    val result = val::object();
    result.set("kind", contents.kind);
    result.set("tape_name", byte_text(contents.tape_name));
    val entries = val::array();
    for (const page::InputEntry& entry : contents.entries) {
        val shown = val::object();
        shown.set("number", entry.number);
        shown.set("name", byte_text(entry.name));
        shown.set("start", entry.start);
        shown.set("end", entry.end);
        entries.call<void>("push", shown);
    }
    result.set("entries", entries);
    return result;
}

// Records [{ bytes, entries }] (entries: the T64 entry numbers to take) into a WAV file:
// { wav, programs, samples, sample_rate }.
val record(const val& js_inputs, bool inverted, bool stand_alone)
{
    const unsigned input_count = js_inputs["length"].as<unsigned>();
    std::vector<page::RecordingInput> inputs(input_count);
    for (unsigned i = 0; i < input_count; ++i) {
        const val input = js_inputs[i];
        inputs[i].bytes = bytes_from_js(input["bytes"]);
        inputs[i].entries = emscripten::convertJSArrayToNumberVector<unsigned>(input["entries"]);
    }
    auto recording = page::record(inputs, inverted, stand_alone);
    if (!recording) return failure(recording.error().detail);
    val result = val::object();
    result.set("wav", bytes_to_js(recording->wav));
    result.set("programs", recording->programs);
    result.set("samples", double(recording->samples));
    result.set("sample_rate", recording->sample_rate);
    return result;
}

// ---- Measuring pulses ----

// { edges_us (one more than counts), counts, short_us, long_us, speed_percent, between, threshold_us }.
val histogram_to_js(const page::HistogramPicture& picture)
{
    val result = val::object();
    result.set("edges_us", list_to_js(picture.edges_us));
    result.set("counts", list_to_js(picture.counts));
    result.set("short_us", picture.short_us);
    result.set("long_us", picture.long_us);
    result.set("speed_percent", picture.speed_percent);
    result.set("between", picture.between);
    result.set("threshold_us", picture.threshold_us);
    return result;
}

// { channel, polarity, pulses, ...the histogram }.
val reading_to_js(const page::Reading& reading)
{
    val result = histogram_to_js(reading.histogram);
    result.set("channel", reading.channel);
    result.set("polarity", reading.polarity);
    result.set("pulses", double(reading.pulses));
    return result;
}

class PulseScanner {
public:
    PulseScanner(double sample_rate, int channels, const std::string& polarity)
        : scanner_(sample_rate, channels, polarity)
    {
    }

    val refused() const { return refusal_to_js(scanner_.refusal()); }
    val block(std::size_t count) { return block_to_js(scanner_.block(count)); }
    void measure(int channel, std::size_t count) { scanner_.measure(channel, count); }

    // { tap, channel, polarity, pulses, ...the histogram of the chosen reading }.
    val finish()
    {
        auto scanned = scanner_.finish();
        if (!scanned) return failure(scanned.error().detail);
        val result = reading_to_js(scanned->reading);
        result.set("tap", bytes_to_js(scanned->tap));
        return result;
    }

private:
    page::PulseScanner scanner_;
};

// { pulses, ...the histogram of a TAP file's pulses }.
val measure_tap(const val& js_bytes)
{
    auto measured = page::measure_tap(bytes_from_js(js_bytes));
    if (!measured) return failure(measured.error().detail);
    val result = histogram_to_js(measured->histogram);
    result.set("pulses", double(measured->pulses));
    return result;
}

// ---- Decoding ----

// { name, format: "turbo" | "rom", type: "program" | "relocatable-program" | "data", start, end,
// verdict: "ok" | "repaired" | "checksum-error" | "broken", repaired_positions,
// repaired_header_positions, bytes (a .prg file, or a data file's bytes) }.
val file_to_js(const page::ListedFile& file)
{
    val shown = val::object();
    shown.set("name", byte_text(file.name));
    shown.set("format", file.format);
    shown.set("type", file.type);
    shown.set("start", file.start);
    shown.set("end", file.end);
    shown.set("verdict", file.verdict);
    shown.set("repaired_positions", list_to_js(file.repaired_positions));
    shown.set("repaired_header_positions", list_to_js(file.repaired_header_positions));
    shown.set("bytes", bytes_to_js(file.bytes));
    return shown;
}

val files_to_js(const std::vector<page::ListedFile>& files)
{
    val list = val::array();
    for (const page::ListedFile& file : files) list.call<void>("push", file_to_js(file));
    return list;
}

// The archive as a Uint8Array, null without one.
val archive_to_js(const std::optional<std::vector<std::uint8_t>>& archive)
{
    return archive ? bytes_to_js(*archive) : val::null();
}

// The Turbo Tape and the ROM-format files of a TAP file, in recording order: { files, t64 }, t64
// being null when no program goes into an archive (tapegrab -t leaves none then).
val decode_tap(const val& js_bytes)
{
    auto decoded = page::decode_tap(bytes_from_js(js_bytes));
    if (!decoded) return failure(decoded.error().detail);
    val result = val::object();
    result.set("files", files_to_js(decoded->files));
    result.set("t64", archive_to_js(decoded->t64));
    return result;
}

// ---- Listening ----

// { taken, channel, polarity, pulses, ...its histogram }.
val listen_reading_to_js(const page::ListenReading& reading)
{
    val result = reading_to_js(reading.reading);
    result.set("taken", reading.taken);
    return result;
}

class PulseListener {
public:
    PulseListener(double sample_rate, int channels, const std::string& polarity)
        : listener_(sample_rate, channels, polarity)
    {
    }

    val refused() const { return refusal_to_js(listener_.refusal()); }
    val block(std::size_t count) { return block_to_js(listener_.block(count)); }
    void measure(int channel, std::size_t count) { listener_.measure(channel, count); }

    // { files (those found since the last call, as decode_tap lists them), taken }.
    val heard()
    {
        const page::Heard heard = listener_.heard();
        val result = val::object();
        result.set("files", files_to_js(heard.files));
        result.set("taken", heard.taken);
        return result;
    }

    val picture() const
    {
        auto reading = listener_.picture();
        if (!reading) return failure(reading.error().detail);
        return listen_reading_to_js(*reading);
    }

    // { files, new_files, t64, tap, ...picture() }, or { error } when no tape signal was heard.
    val finish()
    {
        auto end = listener_.finish();
        if (!end) return failure(end.error().detail);
        val result = listen_reading_to_js(end->reading);
        result.set("new_files", files_to_js(end->new_files));
        result.set("files", files_to_js(end->files));
        result.set("t64", end->t64 ? archive_to_js(*end->t64) : failure(end->t64.error().detail));
        result.set("tap", bytes_to_js(end->tap));
        return result;
    }

private:
    page::PulseListener listener_;
};

// The module's heap: { obtained (bytes taken from the module's memory, never given back: the
// peak), in_use (bytes allocated now) }, for measuring what a long session holds.
val heap()
{
    const struct mallinfo info = mallinfo();
    val result = val::object();
    result.set("obtained", double(info.arena));
    result.set("in_use", double(info.uordblks));
    return result;
}

std::string version() { return TURBOTAPE_VERSION; }

}  // namespace

EMSCRIPTEN_BINDINGS(turbotape)
{
    emscripten::function("version", &version);
    emscripten::function("heap", &heap);
    emscripten::function("read_input", &read_input);
    emscripten::function("record", &record);
    emscripten::function("measure_tap", &measure_tap);
    emscripten::function("decode_tap", &decode_tap);
    emscripten::class_<PulseScanner>("PulseScanner")
        .constructor<double, int, const std::string&>()
        .function("refused", &PulseScanner::refused)
        .function("block", &PulseScanner::block)
        .function("measure", &PulseScanner::measure)
        .function("finish", &PulseScanner::finish);
    emscripten::class_<PulseListener>("PulseListener")
        .constructor<double, int, const std::string&>()
        .function("refused", &PulseListener::refused)
        .function("block", &PulseListener::block)
        .function("measure", &PulseListener::measure)
        .function("heard", &PulseListener::heard)
        .function("picture", &PulseListener::picture)
        .function("finish", &PulseListener::finish);
}
