/*
 * Opens a recording through libsndfile, from a descriptor or from bytes in memory, and delivers it
 * as interleaved floats. Both ways of opening end in adopt(), which takes ownership of the handle,
 * refuses unusable channel counts and rates, and settles the announced length from libsndfile's
 * count and the header's own. read() relies on the channel count stored there, so it needs an
 * input that was opened successfully.
 */
#include "tapescan/audio_input.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tapescan/header_length.hpp"

namespace tapescan {

using turbotape::Error;
using turbotape::ErrorKind;

namespace {

// libsndfile's name of a major format or a subtype, or an empty string.
std::string format_info_name(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return {};
    return info.name;
}

}  // namespace

void AudioInput::Closer::operator()(sf_private_tag* file) const { sf_close(file); }

turbotape::Result<AudioInput> AudioInput::adopt(SNDFILE* file, const SF_INFO& info, bool is_file,
                                                std::span<const std::uint8_t> header)
{
    // With no handle to ask, sf_strerror(nullptr) gives the reason of the open that just failed.
    if (file == nullptr) return Error{ErrorKind::not_recognised, sf_strerror(nullptr)};
    AudioInput input;
    // Owned before the checks, so that each error return below closes the handle.
    input.file_.reset(file);
    if (info.channels <= 0 || info.samplerate <= 0)
        return Error{ErrorKind::invalid_input, "the file announces no channels or no sample rate"};
    if (info.channels > most_channels)
        return Error{ErrorKind::unsupported_format, "it has " + std::to_string(info.channels) + " channels, more than " +
                                                        std::to_string(most_channels)};
    input.channels_ = info.channels;
    input.sample_rate_ = info.samplerate;
    // libsndfile gives SF_COUNT_MAX for a length it does not know.
    const bool known = info.frames >= 0 && info.frames != SF_COUNT_MAX;
    if (known) input.announced_frames_ = static_cast<std::uint64_t>(info.frames);
    // An unknown length counts as lost only for a file; a stream may simply not tell its length.
    input.length_lost_ = !known && is_file;
    // The larger count wins: 1000 frames from libsndfile and 5000 in the header announce 5000.
    // When libsndfile knows no length, the header's count is not used either.
    if (const auto in_header = frames_in_header(header); in_header && known)
        input.announced_frames_ = std::max(*input.announced_frames_, *in_header);
    input.format_name_ = format_info_name(info.format & SF_FORMAT_TYPEMASK);
    const std::string subtype = format_info_name(info.format & SF_FORMAT_SUBMASK);
    // The comma is added only between two names, so a subtype without a known major format stands
    // alone.
    if (!subtype.empty()) input.format_name_ += (input.format_name_.empty() ? "" : ", ") + subtype;
    return input;
}

turbotape::Result<AudioInput> AudioInput::open(int fd, const std::optional<RawLayout>& raw)
{
    // A file's header is read apart, where it lies, before libsndfile reads it; a stream's is not,
    // nor a file's without a header.
    std::vector<std::uint8_t> header;
    struct stat status;
    const bool is_file = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (is_file && !raw) {
        header.resize(header_search_size);
        // pread leaves the file position where it was, so libsndfile starts reading from the same
        // place as without this look. A failed read leaves the header empty and does not stop the
        // opening.
        const ssize_t n = ::pread(fd, header.data(), header.size(), 0);
        header.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    SF_INFO info{};
    if (raw) {
        // libsndfile reads headerless samples when told what they are.
        info.samplerate = raw->sample_rate;
        info.channels = raw->channels;
        info.format = raw->sndfile_format;
    }
    // SF_FALSE keeps sf_close from closing fd, which stays the caller's.
    return adopt(sf_open_fd(fd, SFM_READ, &info, SF_FALSE), info, is_file, header);
}

turbotape::Result<AudioInput> AudioInput::open_memory(std::span<const unsigned char> bytes)
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto* memory = static_cast<MemoryFile*>(user);
        const auto size = static_cast<sf_count_t>(memory->bytes.size());
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory->position : size;
        // Compared by subtraction, so that base + offset is formed only once it is known to fit.
        // With 100 bytes and the position at 40, a relative seek accepts -40 to 60; the very end
        // is a valid position, and a refused seek moves nothing.
        if (offset < -base || offset > size - base) return -1;
        memory->position = base + offset;
        return memory->position;
    };
    io.read = [](void* data, sf_count_t count, void* user) -> sf_count_t {
        auto* memory = static_cast<MemoryFile*>(user);
        const auto left = static_cast<sf_count_t>(memory->bytes.size()) - memory->position;
        // Near the end only the bytes left are delivered, and at the end 0.
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, left));
        if (n > 0) std::memcpy(data, memory->bytes.data() + memory->position, static_cast<std::size_t>(n));
        memory->position += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* user) -> sf_count_t { return static_cast<MemoryFile*>(user)->position; };
    // Kept on the heap because libsndfile holds its address: the AudioInput can be moved while the
    // MemoryFile stays in place.
    auto memory = std::make_unique<MemoryFile>();
    memory->bytes = bytes;
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, memory.get());
    // Passed as a file, so a length libsndfile cannot find is reported as lost. If adopt fails, it
    // closes the handle while memory is still alive here.
    auto input = adopt(file, info, true, bytes.first(std::min(bytes.size(), header_search_size)));
    if (input) input->memory_ = std::move(memory);
    return input;
}

turbotape::Result<std::size_t> AudioInput::read(std::vector<float>& samples, std::size_t frames_per_block)
{
    // The size counts floats, not frames: 1024 stereo frames need 2048. If the last block brings
    // only 300 frames, the vector is cut to 600 below, so no stale samples follow them.
    samples.resize(frames_per_block * static_cast<std::size_t>(channels_));
    const sf_count_t n = sf_readf_float(file_.get(), samples.data(), static_cast<sf_count_t>(frames_per_block));
    // Zero frames mean the end only when libsndfile reports no error; otherwise a broken read
    // would pass for a normal end.
    if (n < 0 || (n == 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR))
        return Error{ErrorKind::cannot_read, sf_strerror(file_.get())};
    samples.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_));
    return static_cast<std::size_t>(n);
}

}  // namespace tapescan
