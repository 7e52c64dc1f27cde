/*
 * Prints the report piece by piece to standard output as one JSON object. print_json_report writes
 * the outer fields in a fixed order and passes each found file to print_file, which fills one
 * format string with finished JSON values. Helpers that may yield null return their text with its
 * quotes included, while mode_name and outcome_name return bare words that the format strings put
 * in quotes.
 */
#include "tapegrab/json_report.hpp"

#include <cstdint>
#include <cstdio>

#include "common/json_text.hpp"
#include "turbotape/decode/tape_addresses.hpp"

namespace tapegrab {

using programs::json_string_of_bytes;
using programs::json_string_of_text;

namespace {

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

// The quotes are part of the result, since null has to stand without them.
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
    // The leading comma lets print_file append these fields directly after "messages" in the same
    // object.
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
    // The separator goes before each element but the first, so no texts give [] and two give ["a",
    // "b"].
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + json_string_of_text(texts[i]);
    return out + "]";
}

void print_file(const FoundFileRecord& file, bool last, bool rom_format)
{
    // These stay null when the recording ended before the header was complete.
    std::string name = "null", start = "null", end = "null";
    if (file.header) {
        name = json_string_of_bytes(file.header->name.text());
        start = std::to_string(file.header->addresses.start());
        // Taken from tape_end_address so that a program reaching the top of memory shows 65536,
        // not 0.
        end = std::to_string(turbotape::decode::tape_end_address(*file.header));
    }
    // The temporary strings behind these c_str() pointers live until the printf statement ends.
    std::printf("    {\"name\": %s, \"start\": %s, \"end\": %s, \"verdict\": \"%s\", \"output\": %s, \"messages\": %s%s}%s\n",
                name.c_str(), start.c_str(), end.c_str(), outcome_name(file.outcome), optional_text(file.output).c_str(),
                text_array(file.messages).c_str(), rom_format ? format_fields(file).c_str() : "", last ? "" : ",");
}

}  // namespace

void print_json_report(const JsonReport& report)
{
    std::printf("{\n  \"recording\": %s,\n  \"mode\": \"%s\",\n", json_string_of_text(report.recording).c_str(),
                mode_name(report.mode));
    // The key appears in T64 mode only, and is null there when no archive was written.
    if (report.mode == OutputMode::t64) std::printf("  \"archive\": %s,\n", optional_text(report.archive).c_str());
    if (!report.run || report.run->files.empty()) {
        std::printf("  \"files\": [],\n");
    } else {
        std::printf("  \"files\": [\n");
        // JSON allows no comma after the last element: with three files, i = 2 makes i + 1 equal
        // the size and drops it.
        for (std::size_t i = 0; i < report.run->files.size(); ++i)
            print_file(report.run->files[i], i + 1 == report.run->files.size(), report.rom_format);
        std::printf("  ],\n");
    }
    // A null summary tells a run that never started from one that found nothing; "files" is empty
    // in both. "broken" lists names, the other fields are counts.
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
