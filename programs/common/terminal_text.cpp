/*
 * Makes C64 text fit for a terminal byte by byte, and asks isatty on every call whether standard
 * output needs that.
 */
#include "common/terminal_text.hpp"

#include <cstdio>
#include <unistd.h>

namespace programs {

bool is_control_character(unsigned char byte) { return byte < 32 || byte == 127 || (byte >= 128 && byte <= 159); }

std::string escape_control_characters(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!is_control_character(byte)) {
            shown.push_back(c);
            continue;
        }
        // Five bytes hold the backslash, the x, two digits and the terminator: byte 147 becomes
        // \x93.
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(byte));
        shown += escape;
    }
    return shown;
}

std::string shown_on_standard_output(const std::string& text)
{
    return ::isatty(1) ? escape_control_characters(text) : text;
}

}  // namespace programs
