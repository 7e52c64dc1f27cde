#include "tapegrab/json_report.hpp"

#include <cstdint>
#include <cstdio>

#include "turbotape/decode/tape_addresses.hpp"

namespace tapegrab {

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

const char* mode_name(OutputMode mode)
{
    switch (mode) {
    case OutputMode::prg_dialogue: return "prg_dialogue";
    case OutputMode::prg_from_tape: return "prg";
    case OutputMode::p00: return "p00";
    case OutputMode::t64: return "t64";
    }
    return "";
}

const char* outcome_name(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::complete: return "complete";
    case FileOutcome::checksum_error: return "checksum_error";
    case FileOutcome::cut_off: return "cut_off";
    case FileOutcome::skipped: return "skipped";
    case FileOutcome::not_written: return "not_written";
    }
    return "";
}

const char* rom_type_name(std::optional<turbotape::decode::RomFileType> type)
{
    using turbotape::decode::RomFileType;
    if (!type) return "null";
    switch (*type) {
    case RomFileType::relocatable_program: return "\"relocatable_program\"";
    case RomFileType::program: return "\"program\"";
    case RomFileType::data_file: return "\"data_file\"";
    }
    return "null";
}

// The fields of -r: the format, the ROM header's type and the repair from the second copies.
std::string format_fields(const FoundFileRecord& file)
{
    const bool rom = file.format == turbotape::decode::BlockFormat::rom;
    std::string out = std::string(", \"format\": \"") + (rom ? "rom" : "turbo_tape") + "\"";
    out += std::string(", \"rom_type\": ") + rom_type_name(file.rom_type);
    out += std::string(", \"repaired\": ") + (file.repaired ? "true" : "false");
    out += ", \"repaired_bytes\": " + std::to_string(file.repaired_bytes);
    return out;
}

std::string optional_text(const std::optional<std::string>& text)
{
    return text ? json_string_of_text(*text) : std::string("null");
}

std::string text_array(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + json_string_of_text(texts[i]);
    return out + "]";
}

void print_file(const FoundFileRecord& file, bool last, bool rom_format)
{
    std::string name = "null", start = "null", end = "null";
    if (file.header) {
        name = json_string_of_bytes(file.header->name.text());
        start = std::to_string(file.header->addresses.start());
        end = std::to_string(turbotape::decode::tape_end_address(*file.header));
    }
    std::printf("    {\"name\": %s, \"start\": %s, \"end\": %s, \"verdict\": \"%s\", \"output\": %s, \"messages\": %s%s}%s\n",
                name.c_str(), start.c_str(), end.c_str(), outcome_name(file.outcome), optional_text(file.output).c_str(),
                text_array(file.messages).c_str(), rom_format ? format_fields(file).c_str() : "", last ? "" : ",");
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

void print_json_report(const JsonReport& report)
{
    std::printf("{\n  \"recording\": %s,\n  \"mode\": \"%s\",\n", json_string_of_text(report.recording).c_str(),
                mode_name(report.mode));
    if (report.mode == OutputMode::t64) std::printf("  \"archive\": %s,\n", optional_text(report.archive).c_str());
    if (!report.run || report.run->files.empty()) {
        std::printf("  \"files\": [],\n");
    } else {
        std::printf("  \"files\": [\n");
        for (std::size_t i = 0; i < report.run->files.size(); ++i)
            print_file(report.run->files[i], i + 1 == report.run->files.size(), report.rom_format);
        std::printf("  ],\n");
    }
    if (report.run) {
        const RunResult& run = *report.run;
        std::printf("  \"summary\": {\"converted\": %d, \"checksum_errors\": %d, \"skipped\": %d, \"broken\": %s},\n",
                    run.converted_files, run.checksum_errors, run.skipped_files, text_array(run.broken_files).c_str());
    } else {
        std::printf("  \"summary\": null,\n");
    }
    std::printf("  \"messages\": %s,\n  \"status\": %d\n}\n", text_array(report.messages).c_str(), report.status);
}

}  // namespace tapegrab
