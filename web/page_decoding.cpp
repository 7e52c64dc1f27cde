/*
 * Turns the bytes of a TAP file into the list of files the page shows, with a T64 archive of the
 * programs beside it. decode_tap runs a decoding session with a PageDecoding as its handler:
 * file_found hands out a writer for a file's data, and file_read then lists the file and adds a
 * program to the archive. Both work on the same sink and writer, so file_read relies on a
 * file_found before it.
 */
#include "page_decoding.hpp"

#include "turbotape/decode/decode_recording.hpp"
#include "turbotape/decode/tape_addresses.hpp"

namespace page {

namespace {

using namespace turbotape;

// A repair shows only in a complete file; with a checksum error or a cut-off end, that verdict
// wins even if bytes were repaired.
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
    // Asked first, because is_program() alone could not tell a relocatable program from a plain
    // one.
    if (file.rom_type == decode::RomFileType::relocatable_program) return "relocatable-program";
    return file.is_program() ? "program" : "data";
}

}  // namespace

io::BufferedWriter* PageDecoding::file_found(const decode::FoundFile&)
{
    sink_.emplace();
    writer_.emplace(*sink_);
    return &*writer_;
}

bool PageDecoding::file_read(const decode::FoundFile& file, const decode::FileEnd& end)
{
    // Without the flush, bytes still held by the writer would be missing from what the sink gives
    // up.
    writer_->flush();
    decode::DecodedFile decoded;
    decoded.header = file.header;
    decoded.data = sink_->take();
    ListedFile listed;
    listed.name = file.header.name.text_without_trailing_spaces();
    listed.format = file.format == decode::BlockFormat::rom ? "rom" : "turbo";
    listed.type = type_name(file);
    listed.start = file.header.addresses.start();
    // One past the last byte the header announces: its 16-bit end field holds 0 for a file that
    // ends at the top of the memory, and an end below the start announces no byte.
    listed.end = listed.start + static_cast<unsigned>(decode::tape_data_length(file.header));
    listed.verdict = verdict_name(end);
    listed.repaired_positions = end.repaired_positions;
    listed.repaired_header_positions = end.repaired_header_positions;
    // A .prg file starts with its two-byte load address: a program listed from 2049 to 2061 has 12
    // data bytes and is shown with 14.
    listed.bytes = file.is_program() ? decode::prg_bytes(decoded) : decoded.data;
    files_.push_back(std::move(listed));
    // Every file is listed; the archive takes the programs until its directory is full.
    if (file.is_program() && !archive_.full()) {
        archive_.begin_file().write(decoded.data);
        archive_.end_file(file.header, end.verdict);
    }
    return true;
}

Result<std::optional<std::vector<std::uint8_t>>> PageDecoding::archive() const
{
    // No program is not a failure: the result is ok and holds an empty optional.
    if (archive_.file_count() == 0) return std::optional<std::vector<std::uint8_t>>();
    io::MemorySink bytes;
    if (auto written = archive_.write_archive(bytes); !written)
        return Error{written.error().kind, "the T64 archive could not be built: " + written.error().detail};
    return std::optional(bytes.take());
}

Result<Decoded> decode_tap(std::span<const std::uint8_t> bytes)
{
    decode::DecodingSession session(bytes, {.rom_format = true});
    PageDecoding decoding;
    if (auto decoded = session.run(decoding); !decoded) return decoded.error();
    auto archive = decoding.archive();
    if (!archive) return archive.error();
    return Decoded{decoding.files(), std::move(archive.value())};
}

}  // namespace page
