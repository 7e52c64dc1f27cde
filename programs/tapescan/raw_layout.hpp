// The layout of headerless audio, as a sound card's raw stream gives it ("arecord -t raw"): its
// rate, its channels and how each sample is stored, named on the command line as
// RATE:CHANNELS:ENCODING.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tapescan {

struct RawLayout {
    int sample_rate = 0;
    int channels = 0;
    int sndfile_format = 0;  // libsndfile's SF_FORMAT_RAW with the sample's subtype and byte order
};

// The encodings by name, for messages: "s8 u8 s16le ...".
std::string raw_encoding_names();

// Why a RATE:CHANNELS:ENCODING text was refused.
enum class RawLayoutError { malformed, unknown_encoding, too_many_channels };

struct RawLayoutParse {
    std::optional<RawLayout> layout;
    RawLayoutError error = RawLayoutError::malformed;
};

// Reads "48000:2:s16le" and the like: a rate and a channel count in decimal (1 to most_channels),
// and an encoding of raw_encoding_names(), in either case, an underscore allowed before the byte
// order ("S16_LE", as arecord names it).
RawLayoutParse parse_raw_layout(std::string_view text, int most_channels);

}  // namespace tapescan
