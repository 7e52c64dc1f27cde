/*
 * Writes the JSON document piece by piece: the constructor opens the object and its array, add and
 * add_unopened each write one member, and finish closes both. The state kept between calls is
 * first_, which decides on the comma before a member and on how the array closes. finish has to be
 * called after the last member, as no destructor does it.
 */
#include "json_listing.hpp"

#include "common/json_text.hpp"

#include <cstdint>
#include <cstdio>

namespace tapecast {

using programs::json_string_of_bytes;
using programs::json_string_of_text;

namespace {

using turbotape::containers::InputKind;
using turbotape::containers::ProgramInput;

// The quotes are part of the result, so that the fallback can be the bare JSON null.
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

JsonListing::JsonListing() { std::printf("{\n  \"inputs\": ["); }

void JsonListing::begin_member()
{
    std::printf(first_ ? "\n    " : ",\n    ");
    first_ = false;
}

void JsonListing::add(std::string_view file_name, const ProgramInput& input)
{
    begin_member();
    std::string member = "{\"file\": " + json_string_of_text(file_name) + ", \"kind\": " + kind_name(input.kind());
    // An unrecognised input closes its member here and has no "entries" key.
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
    // The first entry gets only a line break, each later one a comma before it, so no comma trails
    // the last.
    const char* separator = "\n      ";
    for (const auto& entry : input.entries()) {
        member += separator;
        member += "{\"number\": " + std::to_string(entry.number) + ", \"name\": " + name_string(entry.name) +
                  ", \"start\": " + std::to_string(entry.start_address) + ", \"end\": " +
                  std::to_string(entry.end_address) + "}";
        separator = ",\n      ";
    }
    // Without entries the closing bracket follows directly, giving "entries": [].
    if (!input.entries().empty()) member += "\n    ";
    member += "]}";
    // Written with fputs and not as a printf format, where a percent sign in a name would be taken
    // for a conversion.
    std::fputs(member.c_str(), stdout);
}

void JsonListing::add_unopened(std::string_view file_name)
{
    begin_member();
    std::printf("{\"file\": %s, \"kind\": null, \"error\": \"cannot be opened\"}",
                json_string_of_text(file_name).c_str());
}

// With no member added, the bracket closes on the opening line.
void JsonListing::finish() { std::printf(first_ ? "]\n}\n" : "\n  ]\n}\n"); }

}  // namespace tapecast
