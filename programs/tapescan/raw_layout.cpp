/*
 * Parses the description of headerless audio into a rate, a channel count and libsndfile's format
 * bits. One constant table pairs the encoding names with those bits; the parser searches it and
 * the list of names for messages is built from it, so a row added there reaches both. The text is
 * split at its first two colons, and the first check that fails decides the error.
 */
#include "tapescan/raw_layout.hpp"

#include <sndfile.h>

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace tapescan {

namespace {

struct RawEncoding {
    char name[6];  // held here rather than pointed at: the table stays read-only data
    int format;  // libsndfile's subtype and byte order
};

// The size must equal the number of rows: a spare element would have an empty name, which an empty
// encoding would match.
constexpr std::array<RawEncoding, 12> raw_encodings = {{
    {"s8", SF_FORMAT_PCM_S8},
    {"u8", SF_FORMAT_PCM_U8},
    {"s16le", SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
    {"s16be", SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
    {"s24le", SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE},
    {"s24be", SF_FORMAT_PCM_24 | SF_ENDIAN_BIG},
    {"s32le", SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE},
    {"s32be", SF_FORMAT_PCM_32 | SF_ENDIAN_BIG},
    {"f32le", SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE},
    {"f32be", SF_FORMAT_FLOAT | SF_ENDIAN_BIG},
    {"f64le", SF_FORMAT_DOUBLE | SF_ENDIAN_LITTLE},
    {"f64be", SF_FORMAT_DOUBLE | SF_ENDIAN_BIG},
}};

// Rates above this are no sound card's.
constexpr int highest_rate = 10'000'000;

// A whole decimal number from low to high, nothing else.
std::optional<int> number(std::string_view text, int low, int high)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow and empty text come back as an error; comparing end rejects trailing text, such as
    // the k of "48k".
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// The encoding's name in lower case, without the underscore of "S16_LE".
std::string encoding_key(std::string_view text)
{
    std::string key;
    for (const char c : text)
        if (c != '_') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

std::string raw_encoding_names()
{
    std::string names;
    for (const RawEncoding& encoding : raw_encodings) {
        if (!names.empty()) names += ' ';
        names += encoding.name;
    }
    return names;
}

RawLayoutParse parse_raw_layout(std::string_view text, int most_channels)
{
    RawLayoutParse parse;
    const std::size_t first = text.find(':');
    // A missing first colon is passed on as npos, since npos + 1 would wrap to 0.
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) return parse;
    const std::optional<int> rate = number(text.substr(0, first), 1, highest_rate);
    // The bound here is wider than most_channels, so that a count over that limit gets its own
    // error below instead of malformed.
    const std::optional<int> channels = number(text.substr(first + 1, second - first - 1), 1, 1 << 20);
    if (!rate || !channels) return parse;
    if (*channels > most_channels) {
        parse.error = RawLayoutError::too_many_channels;
        return parse;
    }
    // A third colon stays in the key, which then matches no name.
    const std::string key = encoding_key(text.substr(second + 1));
    for (const RawEncoding& encoding : raw_encodings)
        if (key == encoding.name) {
            parse.layout = RawLayout{*rate, *channels, SF_FORMAT_RAW | encoding.format};
            return parse;
        }
    parse.error = key.empty() ? RawLayoutError::malformed : RawLayoutError::unknown_encoding;
    return parse;
}

}  // namespace tapescan
