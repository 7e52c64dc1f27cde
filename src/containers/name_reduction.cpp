#include "turbotape/containers/name_reduction.hpp"

#include <array>

namespace turbotape::containers {

namespace {

constexpr int name_positions = 16;

// Plain ASCII classes: bytes 0x80 to 0xFF belong to none of them.
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return is_ascii_lower(c) || is_ascii_upper(c); }
bool is_vowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

void avoid_terminal_name(std::string& name)
{
    if (name.size() < dos_name_size) name.push_back('_');
    else name[dos_name_size - 1] = name[dos_name_size - 1] == '_' ? 'X' : '_';
}

}  // namespace

std::optional<std::string> reduce_name(std::string_view c64_name, const TerminalCheck& is_terminal)
{
    // The name counts up to its first zero byte, as a C string would.
    c64_name = c64_name.substr(0, c64_name.find('\0'));
    if (c64_name.size() > name_positions) return std::nullopt;
    if (c64_name.find_first_of("*?") != std::string_view::npos) return std::string("*");

    // A removed character leaves a zero, so every position keeps its number.
    std::array<char, name_positions> positions{};
    c64_name.copy(positions.data(), c64_name.size());
    int length = static_cast<int>(c64_name.size());

    for (char& c : positions) {
        if (c == 0) continue;
        if (c == ' ' || c == '-') {
            c = '_';
        } else if (is_ascii_lower(c)) {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!is_ascii_upper(c) && !is_ascii_digit(c)) {
            c = 0;
            --length;
        }
    }

    auto remove = [&](int i) {
        positions[i] = 0;
        --length;
    };
    const int limit = static_cast<int>(dos_name_size);

    // Stage a: underscores from the end.
    for (int i = name_positions - 1; i >= 0 && length > limit; --i)
        if (positions[i] == '_') remove(i);

    // Stage b: vowels from the end, down to the first character that is not a vowel; vowels in
    // front of it are kept. Empty positions are neither vowels nor consonants.
    if (length > limit) {
        int first_consonant = name_positions - 1;
        for (int i = 0; i < name_positions - 1; ++i) {
            if (positions[i] != 0 && !is_vowel(positions[i])) {
                first_consonant = i;
                break;
            }
        }
        for (int i = name_positions - 1; i >= first_consonant && length > limit; --i)
            if (is_vowel(positions[i])) remove(i);
    }

    // Stage c: letters from the end.
    for (int i = name_positions - 1; i >= 0 && length > limit; --i)
        if (is_ascii_letter(positions[i])) remove(i);

    // Stage d: what is left (only digits), from the front.
    for (int i = 0; i < name_positions && length > limit; ++i)
        if (positions[i] != 0) remove(i);

    if (length == 0) return std::string("_");

    std::string dos_name;
    for (char c : positions)
        if (c != 0) dos_name.push_back(c);
    if (is_terminal && is_terminal(dos_name)) avoid_terminal_name(dos_name);
    return dos_name;
}

}  // namespace turbotape::containers
