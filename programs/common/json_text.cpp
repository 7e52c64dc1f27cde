#include "common/json_text.hpp"

#include <cstdint>
#include <cstdio>

namespace programs {

namespace {

// Appends code_point (at most U+10FFFF) as JSON string content: the quotation mark, the reverse
// solidus and the control characters escaped, everything else in UTF-8.
void append_code_point(std::string& out, std::uint32_t code_point)
{
    if (code_point == '"' || code_point == '\\') {
        out.push_back('\\');
        out.push_back(char(code_point));
    } else if (code_point < 0x20) {
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(code_point));
        out += escape;
    } else if (code_point < 0x80) {
        out.push_back(char(code_point));
    } else if (code_point < 0x800) {
        out.push_back(char(0xC0 | (code_point >> 6)));
        out.push_back(char(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(char(0xE0 | (code_point >> 12)));
        out.push_back(char(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code_point >> 18)));
        out.push_back(char(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code_point & 0x3F)));
    }
}

// The length of the well-formed UTF-8 sequence at the start of text and its code point; a length
// of 0 when there is none (overlong forms, surrogates and values above U+10FFFF are not).
std::size_t utf8_sequence(std::string_view text, std::uint32_t& code_point)
{
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length;
    std::uint32_t lowest;
    if (lead < 0x80) return code_point = lead, 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code_point = lead & 0x1F, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code_point = lead & 0x0F, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code_point = lead & 0x07, lowest = 0x10000;
    else return 0;
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string json_string_of_bytes(std::string_view bytes)
{
    std::string out = "\"";
    for (const char c : bytes) append_code_point(out, std::uint8_t(c));
    return out + "\"";
}

std::string json_string_of_text(std::string_view text)
{
    std::string out = "\"";
    while (!text.empty()) {
        std::uint32_t code_point = 0;
        std::size_t length = utf8_sequence(text, code_point);
        if (length == 0) code_point = std::uint8_t(text[0]), length = 1;
        append_code_point(out, code_point);
        text.remove_prefix(length);
    }
    return out + "\"";
}

}  // namespace programs
