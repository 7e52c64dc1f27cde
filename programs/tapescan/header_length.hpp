// The length a WAV or AIFF file's header announces. libsndfile measures a file that ends before
// its header says by what is there, so the header's own word is read here to tell that it was cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tapescan {

// Bytes of a file's start that are read for its header: room for the chunks before the samples.
constexpr std::size_t header_search_size = 64 * 1024;

// The frames that the header at the start of a file announces: the data chunk's size over the
// frame size of a RIFF WAV file, the frame count of an AIFF or AIFF-C file's COMM chunk. None for
// other formats, a header that does not fit in start, or a WAV data size that stands for "not
// known" (0 or 0xFFFFFFFF, as a stream's writer leaves it).
std::optional<std::uint64_t> frames_in_header(std::span<const std::uint8_t> start);

}  // namespace tapescan
