// ReduceName on arbitrary C64 names, checked against the properties every reduced name has.
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "fuzz/scratch.hpp"
#include "tapegrab/name_reduction.hpp"

namespace {

constexpr std::size_t longest_name = 16;
constexpr std::size_t dos_name_size = 8;
constexpr unsigned char untouched = 0xA5;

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

// A name that opens as a terminal in the current folder gets an '_' appended, or its eighth
// character changed; anything else stays.
std::string after_device_check(std::string name)
{
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return name;
    if (::isatty(fd)) {
        if (name.size() < dos_name_size) name += '_';
        else name[dos_name_size - 1] = name[dos_name_size - 1] == '_' ? 'X' : '_';
    }
    ::close(fd);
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
    std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    char pDosName[32];
    std::memset(pDosName, untouched, sizeof pDosName);

    int result = tapegrab::ReduceName(name.c_str(), pDosName);

    if (name.size() > longest_name) {
        if (result != 0) fuzz::fail("a name of more than 16 characters was reduced");
        for (unsigned char c : pDosName)
            if (c != untouched) fuzz::fail("pDosName changed for a name that was refused");
        return 0;
    }
    if (result != 1) fuzz::fail("a name of at most 16 characters was refused");
    const char* end = static_cast<const char*>(std::memchr(pDosName, 0, dos_name_size + 1));
    if (end == nullptr) fuzz::fail("reduced name longer than 8 characters or not terminated");
    std::string reduced(pDosName, static_cast<std::size_t>(end - pDosName));

    if (name.find_first_of("*?") != std::string::npos) {
        if (reduced != "*") fuzz::fail("a wildcard name did not give \"*\"");
        return 0;
    }
    std::string kept = first_pass(name);
    if (kept.empty()) {
        if (reduced != "_") fuzz::fail("a name with nothing left did not give \"_\"");
        return 0;
    }
    for (char c : reduced)
        if (!allowed_in_dos_name(c)) fuzz::fail("reduced name holds a character outside A-Z, 0-9, '_'");
    if (kept.size() <= dos_name_size) {
        if (reduced != after_device_check(kept)) fuzz::fail("a name of at most 8 characters was shortened");
        return 0;
    }

    // Longer names are shortened to exactly 8 by removal alone, in stages: underscores first,
    // and digits only once no letter is left. (No terminal in the current folder carries an
    // 8-character name, so the device check changes nothing here.)
    if (reduced.size() != dos_name_size) fuzz::fail("a long name was not reduced to 8 characters");
    if (!is_subsequence(reduced, kept)) fuzz::fail("reduced name is not the name with characters removed");
    if (count_of(reduced, is_underscore) > 0 &&
        count_of(reduced, is_letter) + count_of(reduced, is_digit) != count_of(kept, is_letter) + count_of(kept, is_digit))
        fuzz::fail("a letter or digit was removed while an '_' stayed");
    if (count_of(reduced, is_digit) != count_of(kept, is_digit) && count_of(reduced, is_letter) != 0)
        fuzz::fail("a digit was removed while a letter stayed");
    return 0;
}
