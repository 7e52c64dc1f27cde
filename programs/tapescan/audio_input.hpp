// A recording opened through libsndfile, read as float samples in blocks of frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tapescan/raw_layout.hpp"
#include "turbotape/result.hpp"

struct sf_private_tag;
struct SF_INFO;

namespace tapescan {

class AudioInput {
public:
    // Opens the audio file on descriptor fd (kept open by the caller); not_recognised with
    // libsndfile's reason when it cannot read it. With raw, the file or stream has no header and
    // holds samples of that layout from its first byte on.
    static turbotape::Result<AudioInput> open(int fd, const std::optional<RawLayout>& raw = std::nullopt);
    // The same over bytes in memory, which must outlive the input.
    static turbotape::Result<AudioInput> open_memory(std::span<const unsigned char> bytes);

    int channels() const { return channels_; }
    int sample_rate() const { return sample_rate_; }
    // Frames the header announces (the file may hold fewer): of a WAV or AIFF file by name its
    // header's own count, else libsndfile's. None when no length is known: a stream that does not
    // tell, or a file whose length libsndfile could not find (see length_lost).
    std::optional<std::uint64_t> announced_frames() const { return announced_frames_; }
    // True for a file (not a stream) whose length libsndfile could not find, as at the cut end of
    // an Ogg file.
    bool length_lost() const { return length_lost_; }
    // "WAV (Microsoft), Signed 16 bit PCM" and the like.
    const std::string& format_name() const { return format_name_; }

    // Reads up to frames_per_block frames into samples (interleaved); returns the frames read, 0 at
    // the end, or cannot_read with libsndfile's reason.
    turbotape::Result<std::size_t> read(std::vector<float>& samples, std::size_t frames_per_block);

    // A recording with more channels than this is not a tape recording.
    static constexpr int most_channels = 16;

    struct MemoryFile {
        std::span<const unsigned char> bytes;
        std::int64_t position = 0;
    };

private:
    // Takes over file (opened or null) and checks what it announces. is_file: the input is a file,
    // not a stream, and header is its start.
    static turbotape::Result<AudioInput> adopt(sf_private_tag* file, const SF_INFO& info, bool is_file,
                                               std::span<const std::uint8_t> header);

    struct Closer {
        void operator()(sf_private_tag* file) const;
    };
    std::unique_ptr<MemoryFile> memory_;  // what a memory input reads from; before file_, which uses it
    std::unique_ptr<sf_private_tag, Closer> file_;
    int channels_ = 0;
    int sample_rate_ = 0;
    std::optional<std::uint64_t> announced_frames_;
    bool length_lost_ = false;
    std::string format_name_;
};

}  // namespace tapescan
