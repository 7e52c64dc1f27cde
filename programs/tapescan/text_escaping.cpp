/*
 * Turns arbitrary bytes into text that can stand in JSON or XML. json_string and xml_text both
 * pass their input through valid_utf8 first and then escape it byte by byte. That works because
 * the bytes of longer UTF-8 sequences are all 0x80 or above and cannot be mistaken for an ASCII
 * character.
 */
#include "tapescan/text_escaping.hpp"

#include <cstdint>
#include <cstdio>

namespace tapescan {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at text[at], or 0 when there is none (overlong forms,
// surrogates and code points past U+10FFFF are not valid).
std::size_t sequence_length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    // The lead byte gives the length and the top bits of the code: E2 82 AC starts with 2, becomes
    // 0x82 and ends as 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
    else return 0;
    // Must come before the loop, which would otherwise read past the end of the text.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    // The smallest code for each length, indexed by it: E0 80 80 gives 0, below 0x800, and is
    // rejected.
    const std::uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < lowest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

}  // namespace

std::string valid_utf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        if (length == 0) {
            result += replacement;
            // Skips one byte only, so that a valid character right behind a broken lead byte
            // survives: E2 41 becomes the replacement and "A".
            ++at;
        } else {
            result.append(text.substr(at, length));
            at += length;
        }
    }
    return result;
}

std::string json_string(std::string_view text)
{
    std::string result = "\"";
    for (const char c : valid_utf8(text)) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result + "\"";
}

std::string xml_text(std::string_view text)
{
    std::string result;
    for (const char c : valid_utf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        case '\'': result += "&apos;"; break;
        default:
            // XML 1.0 allows no other control characters below 0x20, not even escaped, so they are
            // replaced.
            if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') result += replacement;
            else result += c;
        }
    }
    return result;
}

}  // namespace tapescan
