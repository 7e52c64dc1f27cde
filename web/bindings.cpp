// The JavaScript face of the library for the web page. Bytes cross as Uint8Array and Float32Array
// copies, results as plain objects; a failure is an object with an `error` text, since the module
// is built without exceptions.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "turbotape/containers/program_input.hpp"
#include "turbotape/containers/t64_builder.hpp"
#include "turbotape/decode/decode_recording.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/t64_collection.hpp"
#include "decode/tap_pulse_reader.hpp"
#include "turbotape/encode/memory_recording.hpp"
#include "turbotape/format/tap.hpp"
#include "turbotape/format/wav.hpp"
#include "turbotape/io/byte_source.hpp"
#include "scan/pulse_meter.hpp"
#include "turbotape/scan/live_scan.hpp"
#include "turbotape/scan/pulse_statistics.hpp"
#include "turbotape/scan/scan_session.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace {

using emscripten::val;
using namespace turbotape;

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

// ---- Recording ----

const char* kind_name(containers::InputKind kind)
{
    switch (kind) {
    case containers::InputKind::t64: return "t64";
    case containers::InputKind::p00: return "p00";
    case containers::InputKind::program_file: return "prg";
    case containers::InputKind::not_recognised: break;
    }
    return "none";
}

// What an input file holds: { kind: "t64" | "p00" | "prg" | "none", tape_name, entries: [{ number,
// name, start, end }] }, the entries being the used ones in ascending order.
val read_input(const val& js_bytes)
{
    const std::vector<std::uint8_t> bytes = bytes_from_js(js_bytes);
    const auto input = containers::ProgramInput::from_memory(bytes);
    val result = val::object();
    result.set("kind", std::string(kind_name(input.kind())));
    result.set("tape_name", byte_text(input.tape_name_text()));
    val entries = val::array();
    for (const containers::ProgramEntry& entry : input.entries()) {
        val shown = val::object();
        shown.set("number", entry.number);
        shown.set("name", byte_text(entry.name.text()));
        shown.set("start", entry.start_address);
        shown.set("end", entry.end_address);
        entries.call<void>("push", shown);
    }
    result.set("entries", entries);
    return result;
}

// Counts the programs as the recording reaches them.
class ProgramCounter final : public encode::RecordingObserver {
public:
    void recording_program_file(std::string_view) override { ++count; }
    void recording_archive_entry(std::string_view, const containers::ProgramEntry&) override { ++count; }

    unsigned count = 0;
};

// Records [{ bytes, entries }] (entries: the T64 entry numbers to take) into a WAV file:
// { wav, programs, samples, sample_rate }.
val record(const val& js_inputs, bool inverted, bool stand_alone)
{
    // The module's memory holds the recording while it grows, and a copy goes to the page: past
    // this size a browser tab would run out before the format's own 4 GiB limit.
    constexpr std::uint64_t longest_recording = 512u << 20;
    const unsigned input_count = js_inputs["length"].as<unsigned>();
    std::vector<std::vector<std::uint8_t>> files(input_count);
    std::vector<encode::MemoryInput> inputs(input_count);
    for (unsigned i = 0; i < input_count; ++i) {
        const val input = js_inputs[i];
        files[i] = bytes_from_js(input["bytes"]);
        inputs[i].name = "input " + std::to_string(i + 1);
        inputs[i].bytes = files[i];
        inputs[i].chosen_entries = emscripten::convertJSArrayToNumberVector<unsigned>(input["entries"]);
    }
    ProgramCounter counter;
    auto wav = encode::record_wav_in_memory(inputs, {inverted, stand_alone}, &counter, longest_recording);
    if (!wav) {
        if (wav.error().kind == ErrorKind::invalid_input) return failure("Nothing to record: no program was chosen");
        return failure("The recording could not be made: " + wav.error().detail);
    }
    val result = val::object();
    result.set("wav", bytes_to_js(wav.value()));
    result.set("programs", counter.count);
    result.set("samples", double(wav.value().size() - format::wav::header_size));
    result.set("sample_rate", format::wav::sample_rate);
    return result;
}

// ---- Measuring pulses ----

// A histogram and its clusters as the page draws them: { edges_us (one more than counts),
// counts, short_us, long_us, speed_percent, between, threshold_us }.
val histogram_to_js(const scan::PulseHistogram& histogram)
{
    val edges = val::array();
    val counts = val::array();
    for (std::size_t bin = 0; bin < scan::PulseHistogram::bin_count; ++bin) {
        edges.call<void>("push", scan::PulseHistogram::bin_low_us(bin));
        counts.call<void>("push", double(histogram.count(bin)));
    }
    edges.call<void>("push", scan::PulseHistogram::bin_high_us(scan::PulseHistogram::bin_count - 1));
    const scan::Clusters clusters = histogram.clusters();
    val result = val::object();
    result.set("edges_us", edges);
    result.set("counts", counts);
    result.set("short_us", clusters.found ? clusters.short_us : 0.0);
    result.set("long_us", clusters.found ? clusters.long_us : 0.0);
    result.set("speed_percent", clusters.found ? clusters.speed_percent : 0.0);
    result.set("between", double(clusters.between));
    result.set("threshold_us", scan::cycles_to_us(scan::decoder_threshold_cycles));
    return result;
}

const char* polarity_name(scan::Polarity polarity)
{
    return polarity == scan::Polarity::normal ? "normal" : "inverted";
}

// The settings of a scan for the page's polarity choice: "normal", "inverted", or anything else to
// choose from the signal.
scan::ScanSettings scan_settings(const std::string& polarity)
{
    scan::ScanSettings settings;
    if (polarity == "normal") settings.polarity = scan::Polarity::normal;
    if (polarity == "inverted") settings.polarity = scan::Polarity::inverted;
    return settings;
}

// Measures a recording decoded by the browser, channel by channel in blocks, into the TAP file of
// the scan session's choice. Use: refused() (a recording the scan does not take), then for each
// block and channel, fill block(n) and call measure(channel, n); then finish().
class PulseScanner {
public:
    // polarity: "normal", "inverted", or anything else to choose from the signal.
    PulseScanner(double sample_rate, int channels, const std::string& polarity)
    {
        auto session = scan::ScanSession::start(sample_rate, channels, scan_settings(polarity));
        if (session) session_.emplace(std::move(session.value()));
        else refusal_ = session.error().detail;
    }

    // { error } when the scan does not take the recording (its sample rate is too low, say): then
    // nothing is measured and finish() gives the same error. Otherwise {}.
    val refused() const { return refusal_.empty() ? val::object() : failure(refusal_); }

    // A Float32Array over the module's block buffer, valid until the next call into the module.
    val block(std::size_t count)
    {
        block_.resize(count);
        return val(emscripten::typed_memory_view(block_.size(), block_.data()));
    }

    // The channel's chains measure the block.
    void measure(int channel, std::size_t count)
    {
        if (session_) session_->measure_channel(channel, std::span<const float>(block_).first(count));
    }

    // { tap, channel, polarity, pulses, ...the histogram of the chosen reading }.
    val finish()
    {
        if (!session_) return failure(refusal_);
        auto choice = session_->finish();
        if (!choice && choice.error().kind == ErrorKind::limit_reached)
            return failure("the TAP file would be too long: " + choice.error().detail);
        if (!choice) return failure(choice.error().detail);
        const scan::ChainScan& chain = session_->chains()[choice->chain];
        const scan::Polarity polarity = choice->polarity;

        const scan::TapEncoder& encoder = *chain.encoder(polarity);
        const auto header = scan::tap_header(static_cast<std::uint32_t>(encoder.data_length()));
        std::vector<std::uint8_t> tap(header.begin(), header.end());
        tap.insert(tap.end(), encoder.pending().begin(), encoder.pending().end());

        val result = histogram_to_js(chain.analysis().edge(polarity).histogram());
        result.set("tap", bytes_to_js(tap));
        result.set("channel", choice->channel);
        result.set("polarity", std::string(polarity_name(polarity)));
        result.set("pulses", double(encoder.pulses()));
        return result;
    }

private:
    std::optional<scan::ScanSession> session_;
    std::string refusal_;
    std::vector<float> block_;
};

// The histogram of a TAP file's pulses, read as the decoder reads them.
val measure_tap(const val& js_bytes)
{
    namespace tap = format::tap;
    const std::vector<std::uint8_t> bytes = bytes_from_js(js_bytes);
    if (bytes.size() < tap::header_size) return failure("the TAP file is shorter than its header");
    io::MemorySource pulses(bytes, tap::pulses_offset);
    scan::EdgeStatistics statistics;
    std::uint64_t count = 0;
    while (const auto cycles = decode::read_tap_pulse(pulses, bytes[tap::version_offset])) {
        statistics.add(double(*cycles));
        ++count;
    }
    statistics.finish();
    val result = histogram_to_js(statistics.histogram());
    result.set("pulses", double(count));
    return result;
}

// ---- Decoding ----

const char* verdict_name(const decode::FileEnd& end)
{
    switch (end.verdict) {
    case decode::Verdict::complete: return end.repaired ? "repaired" : "ok";
    case decode::Verdict::checksum_error: return "checksum-error";
    case decode::Verdict::cut_off: break;
    }
    return "broken";
}

const char* type_name(const decode::FoundFile& file)
{
    if (file.rom_type == decode::RomFileType::relocatable_program) return "relocatable-program";
    return file.is_program() ? "program" : "data";
}

val positions_to_js(const std::vector<std::size_t>& positions)
{
    val list = val::array();
    for (std::size_t position : positions) list.call<void>("push", double(position));
    return list;
}

// The page's side of a decoding session: every file as the page lists it, and the T64 archive
// of every program, as tapegrab -t collects it, in memory.
class PageDecoding final : public decode::DecodingHandler {
public:
    val files = val::array();

    io::BufferedWriter* file_found(const decode::FoundFile&) override
    {
        sink_.emplace();
        writer_.emplace(*sink_);
        return &*writer_;
    }
    bool file_read(const decode::FoundFile& file, const decode::FileEnd& end) override
    {
        writer_->flush();
        decode::DecodedFile decoded;
        decoded.header = file.header;
        decoded.data = sink_->take();
        val shown = val::object();
        shown.set("name", byte_text(file.header.name.text_without_trailing_spaces()));
        shown.set("format", std::string(file.format == decode::BlockFormat::rom ? "rom" : "turbo"));
        shown.set("type", std::string(type_name(file)));
        shown.set("start", file.header.addresses.start());
        shown.set("end", file.header.addresses.end());
        shown.set("verdict", std::string(verdict_name(end)));
        shown.set("repaired_positions", positions_to_js(end.repaired_positions));
        shown.set("repaired_header_positions", positions_to_js(end.repaired_header_positions));
        // A program as a .prg file; a data file's bytes as they are.
        shown.set("bytes", file.is_program() ? bytes_to_js(decode::prg_bytes(decoded)) : bytes_to_js(decoded.data));
        files.call<void>("push", shown);
        // Every file is listed; the archive takes the programs until its directory is full.
        if (file.is_program() && !archive_.full()) {
            archive_.begin_file().write(decoded.data);
            archive_.end_file(file.header, end.verdict);
        }
        return true;
    }
    const decode::T64Collection& archive() const { return archive_; }

private:
    std::optional<io::MemorySink> sink_;
    std::optional<io::BufferedWriter> writer_;
    containers::MemoryDataStore store_;
    decode::T64Collection archive_{store_};
};

// Decodes the Turbo Tape and the ROM-format files of a TAP file, in recording order: { files: [{
// name, format: "turbo" | "rom", type: "program" | "relocatable-program" | "data", start, end,
// verdict: "ok" | "repaired" | "checksum-error" | "broken", repaired_positions,
// repaired_header_positions, bytes (a .prg file, or a data file's bytes) }], t64 }, t64 being
// null when no program goes into an archive (tapegrab -t leaves none then).
val decode_tap(const val& js_bytes)
{
    const std::vector<std::uint8_t> bytes = bytes_from_js(js_bytes);
    decode::DecodingSession session(bytes, {.rom_format = true});
    PageDecoding decoding;
    if (auto decoded = session.run(decoding); !decoded) return failure(decoded.error().detail);

    val result = val::object();
    result.set("files", decoding.files);
    result.set("t64", val::null());
    if (decoding.archive().file_count() > 0) {
        io::MemorySink archive;
        if (auto written = decoding.archive().write_archive(archive); !written)
            return failure("the T64 archive could not be built: " + written.error().detail);
        result.set("t64", bytes_to_js(archive.bytes()));
    }
    return result;
}

// ---- Listening ----

// The archive of the files a decoding collected, as decode_tap gives it: null without a file.
val archive_to_js(const decode::T64Collection& archive)
{
    if (archive.file_count() == 0) return val::null();
    io::MemorySink bytes;
    if (auto written = archive.write_archive(bytes); !written)
        return failure("the T64 archive could not be built: " + written.error().detail);
    return bytes_to_js(bytes.bytes());
}

// Reads a tape while it plays: the audio input's blocks go through a live scan, and each file is
// listed the moment its data ends, as decode_tap lists it. Use: refused(), then for each block and
// channel, fill block(n) and call measure(channel, n), then heard() for the files found since;
// picture() whenever the histogram is to be drawn; finish() once the input has stopped.
class PulseListener {
public:
    // polarity as for PulseScanner.
    PulseListener(double sample_rate, int channels, const std::string& polarity)
    {
        // Both formats, as decode_tap reads them.
        auto live = scan::LiveScan::start(sample_rate, channels, decoding_, scan_settings(polarity), {.rom_format = true});
        if (live) live_.emplace(std::move(live.value()));
        else refusal_ = live.error().detail;
    }

    // { error } when the scan does not take the input (its sample rate is too low, say). Otherwise {}.
    val refused() const { return refusal_.empty() ? val::object() : failure(refusal_); }

    // A Float32Array over the module's block buffer, valid until the next call into the module.
    val block(std::size_t count)
    {
        block_.resize(count);
        return val(emscripten::typed_memory_view(block_.size(), block_.data()));
    }

    void measure(int channel, std::size_t count)
    {
        if (live_) live_->measure_channel(channel, std::span<const float>(block_).first(count));
    }

    // After the block's channels: { files (those found since the last call, as decode_tap lists
    // them), taken (whether the reading to decode has been chosen) }.
    val heard()
    {
        if (live_) live_->decode_new_pulses();
        val result = val::object();
        result.set("files", new_files());
        result.set("taken", live_ && live_->choice().has_value());
        return result;
    }

    // The reading that leads so far: { taken, channel, polarity, pulses, ...its histogram }.
    val picture() const
    {
        if (!live_) return failure(refusal_);
        return reading_to_js(live_->leading());
    }

    // Ends the input: { files (all of them), new_files (those not given by heard()), t64, tap,
    // ...picture() } as for a file read, or { error } when no tape signal was heard.
    val finish()
    {
        if (!live_) return failure(refusal_);
        auto choice = live_->finish();
        if (!choice && choice.error().kind == ErrorKind::limit_reached)
            return failure("the TAP file would be too long: " + choice.error().detail);
        if (!choice) return failure(choice.error().detail);
        const std::span<const std::uint8_t> data = live_->tap_data();
        const auto header = scan::tap_header(static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> tap(header.begin(), header.end());
        tap.insert(tap.end(), data.begin(), data.end());

        val result = reading_to_js(*choice);
        result.set("new_files", new_files());
        result.set("files", decoding_.files);
        result.set("t64", archive_to_js(decoding_.archive()));
        result.set("tap", bytes_to_js(tap));
        return result;
    }

private:
    val new_files()
    {
        val files = decoding_.files.call<val>("slice", listed_);
        listed_ = decoding_.files["length"].as<unsigned>();
        return files;
    }

    val reading_to_js(const scan::ScanChoice& reading) const
    {
        const scan::ChainScan& chain = live_->session().chains()[reading.chain];
        val result = histogram_to_js(chain.analysis().edge(reading.polarity).histogram());
        result.set("taken", live_->choice().has_value());
        result.set("channel", reading.channel);
        result.set("polarity", std::string(polarity_name(reading.polarity)));
        const scan::TapEncoder* encoder = chain.encoder(reading.polarity);
        result.set("pulses", double(encoder ? encoder->pulses() : 0));
        return result;
    }

    PageDecoding decoding_;  // before the scan, which hands it the files
    std::optional<scan::LiveScan> live_;
    std::string refusal_;
    std::vector<float> block_;
    unsigned listed_ = 0;  // files handed to the page so far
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
