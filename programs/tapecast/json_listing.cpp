#include "json_listing.hpp"

#include <cstdint>
#include <cstdio>

namespace tapecast {

namespace {

using turbotape::containers::InputKind;
using turbotape::containers::ProgramInput;

// Appends code point (at most U+10FFFF) as JSON string content: the quotation mark, the reverse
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

// The UTF-8 sequence at the start of text: its code point and length, or a length of 0 when it is
// not well-formed (overlong forms, surrogates and values above U+10FFFF are not).
struct Utf8Sequence {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
};

Utf8Sequence read_utf8(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length;
    std::uint32_t code_point;
    std::uint32_t lowest;
    if (lead < 0x80) return {lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code_point = lead & 0x1F, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code_point = lead & 0x0F, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code_point = lead & 0x07, lowest = 0x10000;
    else return {};
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return {};
    return {code_point, length};
}

const char* kind_name(InputKind kind)
{
    switch (kind) {
    case InputKind::t64: return "\"t64\"";
    case InputKind::p00: return "\"p00\"";
    case InputKind::program_file: return "\"prg\"";
    case InputKind::not_recognised: break;
    }
    return "null";
}

std::string name_string(const turbotape::C64Name& name)
{
    return json_string_of_bytes(std::string_view(reinterpret_cast<const char*>(name.bytes.data()), name.bytes.size()));
}

}  // namespace

std::string json_string_of_bytes(std::string_view bytes)
{
    std::string out = "\"";
    for (char c : bytes) append_code_point(out, std::uint8_t(c));
    return out + "\"";
}

std::string json_string_of_file_name(std::string_view name)
{
    std::string out = "\"";
    while (!name.empty()) {
        Utf8Sequence sequence = read_utf8(name);
        if (sequence.length == 0) sequence = {std::uint8_t(name.front()), 1};
        append_code_point(out, sequence.code_point);
        name.remove_prefix(sequence.length);
    }
    return out + "\"";
}

JsonListing::JsonListing() { std::printf("{\n  \"inputs\": ["); }

void JsonListing::begin_member()
{
    std::printf(first_ ? "\n    " : ",\n    ");
    first_ = false;
}

void JsonListing::add(std::string_view file_name, const ProgramInput& input)
{
    begin_member();
    std::string member = "{\"file\": " + json_string_of_file_name(file_name) + ", \"kind\": " + kind_name(input.kind());
    if (input.kind() == InputKind::not_recognised) {
        std::printf("%s, \"error\": \"not a recognized file type\"}", member.c_str());
        return;
    }
    if (input.kind() == InputKind::t64) {
        const auto& tape_name = input.tape_name();
        member += ", \"tape_name\": " +
                  json_string_of_bytes(std::string_view(reinterpret_cast<const char*>(tape_name.data()), tape_name.size())) +
                  ", \"total_entries\": " + std::to_string(input.total_entries());
    }
    member += ", \"entries\": [";
    const char* separator = "\n      ";
    for (const auto& entry : input.entries()) {
        member += separator;
        member += "{\"number\": " + std::to_string(entry.number) + ", \"name\": " + name_string(entry.name) +
                  ", \"start\": " + std::to_string(entry.start_address) + ", \"end\": " +
                  std::to_string(entry.end_address) + "}";
        separator = ",\n      ";
    }
    if (!input.entries().empty()) member += "\n    ";
    member += "]}";
    std::fputs(member.c_str(), stdout);
}

void JsonListing::add_unopened(std::string_view file_name)
{
    begin_member();
    std::printf("{\"file\": %s, \"kind\": null, \"error\": \"cannot be opened\"}",
                json_string_of_file_name(file_name).c_str());
}

void JsonListing::finish() { std::printf(first_ ? "]\n}\n" : "\n  ]\n}\n"); }

}  // namespace tapecast
