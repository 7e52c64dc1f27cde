/*
 * Decodes a whole recording held in memory and turns the result into PRG, P00 or T64 bytes.
 * decode_recording runs a DecodingSession with a handler that collects each file's data in a
 * memory sink and appends the finished file to the recording. The conversions work from that
 * result alone: the P00 form wraps the PRG form, and the T64 form passes the program files through
 * a T64Collection.
 */
#include "turbotape/decode/decode_recording.hpp"

#include "turbotape/containers/p00_naming.hpp"
#include "turbotape/containers/t64_builder.hpp"
#include "turbotape/decode/t64_collection.hpp"

namespace turbotape::decode {

namespace {

// Keeps every file in memory, as it was read.
class MemoryHandler final : public DecodingHandler {
public:
    MemoryHandler(DecodedRecording& recording, PulseObserver* observer) : recording_(recording), observer_(observer) {}

    io::BufferedWriter* file_found(const FoundFile&) override
    {
        // A new sink for each file keeps the previous file's bytes out; it comes before the
        // writer, which is built on it. The result is never null, so the session skips no file.
        sink_.emplace();
        writer_.emplace(*sink_);
        return &*writer_;
    }
    bool file_read(const FoundFile& file, const FileEnd& end) override
    {
        // Bytes may still sit in the writer's buffer, and take() would miss them without this
        // flush.
        writer_->flush();
        recording_.files.push_back({file.header, file.format, sink_->take(), end.verdict, end.statistics, file.rom_type,
                                    end.repaired, end.repaired_positions, end.repaired_header_positions});
        // Asks the session to go on, whatever the verdict: files with a checksum error or cut off
        // are kept too.
        return true;
    }
    void unexpected_pulse_length(const UnexpectedPulse& pulse) override
    {
        if (observer_) observer_->unexpected_pulse_length(pulse);
    }

private:
    DecodedRecording& recording_;
    PulseObserver* observer_;
    std::optional<io::MemorySink> sink_;
    // Declared after sink_, so it is destroyed before the sink it writes to.
    std::optional<io::BufferedWriter> writer_;
};

}  // namespace

Result<DecodedRecording> decode_recording(std::span<const std::uint8_t> file, const DecodingOptions& options,
                                          PulseObserver* observer)
{
    DecodingSession session(file, options);
    DecodedRecording recording;
    recording.info = session.recording();
    MemoryHandler handler(recording, observer);
    // An error discards the files already collected, since only the error is returned.
    if (auto decoded = session.run(handler); !decoded) return decoded.error();
    return recording;
}

Result<DecodedRecording> decode_recording(std::span<const std::uint8_t> file, bool inverted, PulseObserver* observer)
{
    return decode_recording(file, DecodingOptions{.inverted = inverted}, observer);
}

// The start address, low byte first, then the data: a start of 0x0801 gives the bytes 01 08 in
// front.
std::vector<std::uint8_t> prg_bytes(const DecodedFile& file)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 + file.data.size());
    bytes.push_back(file.header.addresses.start_low);
    bytes.push_back(file.header.addresses.start_high);
    bytes.insert(bytes.end(), file.data.begin(), file.data.end());
    return bytes;
}

std::vector<std::uint8_t> p00_bytes(const DecodedFile& file)
{
    const auto header = containers::p00_header(file.header.name);
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    // The start address belongs to the P00 content, so the whole PRG form follows the header and
    // not just the data.
    const std::vector<std::uint8_t> prg = prg_bytes(file);
    bytes.insert(bytes.end(), prg.begin(), prg.end());
    return bytes;
}

Result<std::vector<std::uint8_t>> t64_bytes(const DecodedRecording& recording, std::optional<std::string_view> tape_name)
{
    // Declared before the collection built over it, so that it outlives the collection.
    containers::MemoryDataStore store;
    T64Collection collection(store);
    for (const DecodedFile& file : recording.files) {
        if (!file.is_program()) continue;
        collection.begin_file().write(file.data);
        // The verdict goes in only here, after the data have been written, so each begin_file
        // needs its end_file before the next file starts.
        collection.end_file(file.header, file.verdict);
        // tapegrab ends the recording at a full directory; the files behind it are not read.
        if (collection.full()) break;
    }
    io::MemorySink archive;
    if (auto written = collection.write_archive(archive, tape_name); !written) return written.error();
    return archive.take();
}

}  // namespace turbotape::decode
