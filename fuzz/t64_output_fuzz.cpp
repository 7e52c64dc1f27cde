// tapegrab's T64 output on the files of an arbitrary recording: the data go through its temporary
// file in TEMP, the archive through its own temporary file beside its name. The archive must be
// the one the library builds in memory, no archive must appear without a file, and no temporary
// file may stay.
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/scratch.hpp"
#include "tapegrab/t64_output.hpp"
#include "tapegrab/transcript.hpp"
#include "turbotape/decode/decode_recording.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

namespace decode = turbotape::decode;

// The RIFF size field (offsets 4 to 7) is never read by the decoder; its lowest bit picks inversion.
constexpr std::size_t inverted_flag_offset = 4;

std::vector<std::uint8_t> read_scratch_file(const std::string& name)
{
    turbotape::io::Descriptor fd(::open(fuzz::scratch_path(name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) fuzz::fail("cannot open " + name);
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (ssize_t n; (n = ::read(fd.get(), block, sizeof block)) > 0;) bytes.insert(bytes.end(), block, block + n);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silence_standard_streams();
    ::setenv("TEMP", fuzz::scratch_dir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const bool inverted = size > inverted_flag_offset && (data[inverted_flag_offset] & 1);
    auto recording = decode::decode_recording(bytes, inverted);
    if (!recording.ok()) return 0;
    auto expected = decode::t64_bytes(*recording);
    if (!expected.ok()) fuzz::fail("the in-memory archive could not be built");

    fuzz::clear_scratch();
    fuzz::write_scratch_file("rec", data, size);
    turbotape::io::Descriptor input(::open(fuzz::scratch_path("rec").c_str(), O_RDONLY | O_CLOEXEC));
    tapegrab::Transcript transcript(true, false);
    {
        auto archive = tapegrab::T64Output::prepare(transcript, fuzz::scratch_path("out.t64"), input.get());
        if (!archive) fuzz::fail("the T64 output could not be prepared");
        for (const decode::DecodedFile& file : recording->files) {
            archive->collection().begin_file().write(file.data);
            archive->collection().end_file(file.header, file.verdict);
            if (archive->collection().full()) break;
        }
        const bool has_files = archive->collection().file_count() > 0;
        if (!archive->finish(std::nullopt)) fuzz::fail("the archive could not be written");
        const std::vector<std::string> expected_names =
            has_files ? std::vector<std::string>{"out.t64", "rec"} : std::vector<std::string>{"rec"};
        if (fuzz::scratch_files() != expected_names) fuzz::fail("a temporary file stayed, or the archive is missing");
        if (has_files && read_scratch_file("out.t64") != *expected) fuzz::fail("the archive differs from the library's");
    }
    fuzz::clear_scratch();
    return 0;
}
