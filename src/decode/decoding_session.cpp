/*
 * Runs the decoding of one recording, from a descriptor or from memory. The constructor recognises
 * the kind of recording and places a byte source at its first pulse; run refuses what it cannot
 * decode, puts a WAV or TAP pulse source over the bytes and loops over the Turbo Tape files,
 * offering each to the handler. If ROM-format files are wanted as well, they are read through a
 * second byte source over the same recording, so the two searches advance independently while
 * their files are reported in tape order.
 */
#include "turbotape/decode/decoding_session.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "decode/block_decoder.hpp"
#include "decode/rom_format_files.hpp"
#include "decode/tap_pulse_reader.hpp"
#include "decode/wav_pulse_classifier.hpp"

namespace turbotape::decode {

namespace {

// Passes the pulse source's reports on to the handler.
class ReportToHandler final : public PulseObserver {
public:
    explicit ReportToHandler(DecodingHandler& handler) : handler_(handler) {}
    void unexpected_pulse_length(const UnexpectedPulse& pulse) override { handler_.unexpected_pulse_length(pulse); }

private:
    DecodingHandler& handler_;
};

// The Turbo Tape file loop over a pulse source (which reads bytes); with rom_files, the ROM-format
// files that lie before each Turbo Tape file are reported first.
void run_turbo_tape(PulseSource& pulses, const io::ByteSource& bytes, const volatile std::sig_atomic_t& stop_flag,
                    DecodingHandler& handler, RomFormatFiles* rom_files)
{
    BlockDecoder decoder(pulses, stop_flag);
    for (;;) {
        handler.searching();
        const std::optional<FileHeader> header = decoder.next_file();
        // next_file has already read past the header and into the start of the data block, so this
        // place lies behind the header. Without a header the largest value sets no limit, and the
        // ROM-format files up to the end of the recording are reported.
        const std::uint64_t place = header ? bytes.position() : std::numeric_limits<std::uint64_t>::max();
        // Comes before any report about the Turbo Tape file, which keeps the tape order. A false
        // result ends the whole loop, even if a header was found.
        if (rom_files && !rom_files->report_before(place, handler)) return;
        if (!header) {
            // Null because the header's fields were not all read; a header read whole is passed on
            // below.
            if (decoder.search_end() == SearchEnd::inside_header) handler.ended_before_data(nullptr);
            if (decoder.search_end() == SearchEnd::before_data) {
                const FoundFile cut{decoder.header(), BlockFormat::turbo_tape};
                handler.ended_before_data(&cut);
            }
            return;
        }
        const FoundFile file{*header, BlockFormat::turbo_tape};
        io::BufferedWriter* out = handler.file_found(file);
        // Null means the handler does not want the file: its data are read past, and no file_read
        // follows.
        if (!out) {
            decoder.skip_file(*header);
            continue;
        }
        decoder.read_data(*header, *out);
        const PulseStatistics statistics = decoder.statistics();
        // The checksum is the byte right behind the data, so nothing may be read from the pulses
        // between read_data and this call.
        const Verdict verdict = decoder.finish_file();
        // A refusal does not leave the loop at once. After stop() the next search finds no header
        // and ends as no_header, so the loop returns by its usual way without reporting a cut-off
        // file.
        if (!handler.file_read(file, {verdict, statistics})) {
            decoder.stop();
            if (rom_files) rom_files->stop();
        }
    }
}

}  // namespace

// Both byte sources start at info_.first_pulse, so info_ must be initialised before them. The
// order of declaration in the class decides that, not the order of this list.
DecodingSession::DecodingSession(int fd, DecodingOptions options, const volatile std::sig_atomic_t& stop_flag)
    : options_(options), stop_flag_(stop_flag), info_(recognise_recording(fd)),
      bytes_(std::make_unique<io::DescriptorSource>(fd, info_.first_pulse)),
      rom_bytes_(options.rom_format ? std::make_unique<io::DescriptorSource>(fd, info_.first_pulse) : nullptr)
{
}

// Recognition sees at most the first recognition_size bytes. The first pulse is limited to the
// buffer's size, so a recording that ends before it gives a source with no bytes left instead of a
// start beyond the end.
DecodingSession::DecodingSession(std::span<const std::uint8_t> bytes, DecodingOptions options,
                                 const volatile std::sig_atomic_t& stop_flag)
    : options_(options), stop_flag_(stop_flag),
      info_(recognise_recording(bytes.first(std::min(bytes.size(), recognition_size)))),
      bytes_(std::make_unique<io::MemorySource>(bytes, std::size_t(std::min<std::uint64_t>(info_.first_pulse, bytes.size())))),
      rom_bytes_(options.rom_format ? std::make_unique<io::MemorySource>(bytes, bytes_->position()) : nullptr)
{
}

DecodingSession::DecodingSession(int fd, DecodingOptions options) : DecodingSession(fd, options, never_stopped_) {}

DecodingSession::DecodingSession(std::span<const std::uint8_t> bytes, DecodingOptions options)
    : DecodingSession(bytes, options, never_stopped_)
{
}

DecodingSession::~DecodingSession() = default;

Result<void> DecodingSession::run(DecodingHandler& handler)
{
    // These refusals come before the handler is called at all, so a refused recording yields an
    // error and no reports.
    if (info_.kind == RecordingKind::unknown) return Error{ErrorKind::not_recognised, "not a WAV or a TAP file"};
    if (info_.kind == RecordingKind::wav_other_format)
        return Error{ErrorKind::unsupported_format, "WAV file not in 8-bit mono PCM at 44100 samples per second"};
    if (info_.kind == RecordingKind::tap && info_.tap_version > latest_tap_version)
        return Error{ErrorKind::unsupported_format, "TAP file of version " + std::to_string(info_.tap_version)};

    // Declared before pulses, which may hold its address, so that it is destroyed after them.
    ReportToHandler reports(handler);
    std::unique_ptr<PulseSource> pulses;
    if (info_.kind == RecordingKind::wav)
        pulses = std::make_unique<WavPulseClassifier>(*bytes_, options_.inverted, &reports);
    else
        pulses = std::make_unique<TapPulseReader>(*bytes_, info_.tap_version);
    std::optional<RomFormatFiles> rom_files;
    // Needs both the option, which created rom_bytes_, and a recording that can be read this way;
    // otherwise the loop gets null and handles Turbo Tape files alone.
    if (rom_bytes_ && RomFormatFiles::readable(info_)) rom_files.emplace(*rom_bytes_, info_, options_.inverted, stop_flag_);
    run_turbo_tape(*pulses, *bytes_, stop_flag_, handler, rom_files ? &*rom_files : nullptr);
    // The loop returns nothing, so a failed read shows only here. Files handed over before it have
    // already reached the handler, even though run gives an error.
    if (bytes_->failed() || (rom_bytes_ && rom_bytes_->failed()))
        return Error{ErrorKind::cannot_read, "the recording could not be read to its end"};
    return {};
}

}  // namespace turbotape::decode
