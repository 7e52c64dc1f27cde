// The name reduction on arbitrary C64 names, checked against the properties every reduced name has.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/scratch.hpp"
#include "turbotape/containers/name_reduction.hpp"

namespace {

constexpr std::size_t longest_name = 16;
constexpr std::size_t dos_name_size = 8;

bool allowed_in_dos_name(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// What the first pass leaves: spaces and '-' as '_', letters in upper case, other characters gone.
std::string first_pass(const std::string& name)
{
    std::string kept;
    for (char c : name) {
        if (c == ' ' || c == '-') kept += '_';
        else if (c >= 'a' && c <= 'z') kept += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept += c;
    }
    return kept;
}

// Characters are only removed, never reordered.
bool is_subsequence(const std::string& part, const std::string& whole)
{
    std::size_t at = 0;
    for (char c : whole)
        if (at < part.size() && part[at] == c) ++at;
    return at == part.size();
}

// What a terminal of the reduced name changes: an '_' appended, or the eighth character changed.
std::string after_terminal_rename(std::string name)
{
    if (name.size() < dos_name_size) name += '_';
    else name[dos_name_size - 1] = name[dos_name_size - 1] == '_' ? 'X' : '_';
    return name;
}

std::size_t count_of(const std::string& text, bool (*is_kind)(char))
{
    std::size_t n = 0;
    for (char c : text) n += is_kind(c);
    return n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_underscore(char c) { return c == '_'; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silence_standard_streams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A C64 name as a character string: the bytes up to the first zero byte.
    const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const std::string raw(reinterpret_cast<const char*>(data), size);

    const auto result = turbotape::containers::reduce_name(raw);
    // The same name before a terminal of its reduced name: the check sees exactly the reduced name.
    std::string checked;
    const auto renamed = turbotape::containers::reduce_name(raw, [&](const std::string& n) {
        checked = n;
        return true;
    });

    if (name.size() > longest_name) {
        if (result || renamed) fuzz::fail("a name of more than 16 characters was reduced");
        return 0;
    }
    if (!result || !renamed) fuzz::fail("a name of at most 16 characters was refused");
    const std::string& reduced = *result;
    if (reduced.size() > dos_name_size) fuzz::fail("reduced name longer than 8 characters");

    if (name.find_first_of("*?") != std::string::npos) {
        if (reduced != "*" || *renamed != "*") fuzz::fail("a wildcard name did not give \"*\"");
        return 0;
    }
    std::string kept = first_pass(name);
    if (kept.empty()) {
        if (reduced != "_" || *renamed != "_") fuzz::fail("a name with nothing left did not give \"_\"");
        return 0;
    }
    if (checked != reduced || *renamed != after_terminal_rename(reduced))
        fuzz::fail("a terminal of the reduced name did not rename it by the rule");
    for (char c : reduced)
        if (!allowed_in_dos_name(c)) fuzz::fail("reduced name holds a character outside A-Z, 0-9, '_'");
    if (kept.size() <= dos_name_size) {
        if (reduced != kept) fuzz::fail("a name of at most 8 characters was shortened");
        return 0;
    }

    // Longer names are shortened to exactly 8 by removal alone, in stages: underscores first,
    // and digits only once no letter is left.
    if (reduced.size() != dos_name_size) fuzz::fail("a long name was not reduced to 8 characters");
    if (!is_subsequence(reduced, kept)) fuzz::fail("reduced name is not the name with characters removed");
    if (count_of(reduced, is_underscore) > 0 &&
        count_of(reduced, is_letter) + count_of(reduced, is_digit) != count_of(kept, is_letter) + count_of(kept, is_digit))
        fuzz::fail("a letter or digit was removed while an '_' stayed");
    if (count_of(reduced, is_digit) != count_of(kept, is_digit) && count_of(reduced, is_letter) != 0)
        fuzz::fail("a digit was removed while a letter stayed");
    return 0;
}
