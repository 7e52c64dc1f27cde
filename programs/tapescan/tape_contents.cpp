/*
 * Reads a TAP file back through a decoding session and lists the files found in it, with the words
 * that name their format, type and verdict. list_tape_files opens the file, checks its kind and
 * runs the session with a FileLister, which gathers one TapeFile for each file_read call and gives
 * up the list at the end.
 */
#include "tapescan/tape_contents.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "turbotape/io/byte_sink.hpp"
#include "turbotape/io/descriptor.hpp"

namespace tapescan {

namespace decode = turbotape::decode;
using turbotape::Error;
using turbotape::ErrorKind;

namespace {

// Takes the data bytes of a file and drops them: the list needs only headers and verdicts.
class DiscardingSink final : public turbotape::io::ByteSink {
public:
    bool write(std::span<const std::uint8_t>) override { return true; }
};

class FileLister final : public decode::DecodingHandler {
public:
    // Every file gets the same writer, since its bytes end in the discarding sink anyway.
    turbotape::io::BufferedWriter* file_found(const decode::FoundFile&) override { return &writer_; }

    bool file_read(const decode::FoundFile& file, const decode::FileEnd& end) override
    {
        files_.push_back({file.format, file.rom_type, file.header, end.verdict, end.repaired});
        return true;
    }

    // Moves the list out, so it is to be called once, after the run.
    std::vector<TapeFile> take() { return std::move(files_); }

private:
    // Must stay declared before writer_, which is built on it: members are constructed in this
    // order and destroyed in reverse.
    DiscardingSink sink_;
    turbotape::io::BufferedWriter writer_{sink_};
    std::vector<TapeFile> files_;
};

}  // namespace

turbotape::Result<std::vector<TapeFile>> list_tape_files(const std::string& tap_file,
                                                         const volatile std::sig_atomic_t* stop_flag)
{
    turbotape::io::Descriptor fd(::open(tap_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) return Error{ErrorKind::cannot_read, std::strerror(errno)};
    // Takes the place of the flag when the caller gives none. It is declared before the session so
    // that it outlives it, and has the flag's exact type so that the conditional below yields the
    // flag itself rather than a copy.
    const volatile std::sig_atomic_t never = 0;
    decode::DecodingOptions options;
    options.rom_format = true;
    decode::DecodingSession session(fd.get(), options, stop_flag != nullptr ? *stop_flag : never);
    if (session.recording().kind != decode::RecordingKind::tap)
        return Error{ErrorKind::not_recognised, "not a TAP file"};
    FileLister lister;
    if (auto ran = session.run(lister); !ran) return ran.error();
    return lister.take();
}

const char* format_name(const TapeFile& file)
{
    return file.format == decode::BlockFormat::rom ? "ROM" : "Turbo Tape";
}

const char* type_name(const TapeFile& file)
{
    // Turbo Tape files carry no ROM type and count as programs.
    if (!file.rom_type) return "program";
    switch (*file.rom_type) {
    case decode::RomFileType::relocatable_program: return "relocatable program";
    case decode::RomFileType::data_file: return "data file";
    case decode::RomFileType::program: break;
    }
    return "program";
}

const char* verdict_name(const TapeFile& file)
{
    switch (file.verdict) {
    case decode::Verdict::checksum_error: return "checksum error";
    case decode::Verdict::cut_off: return "cut off";
    case decode::Verdict::complete: break;
    }
    return "complete";
}

}  // namespace tapescan
