#include "tapegrab/name_reduction.hpp"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tapegrab {

namespace {

constexpr int name_positions = 16;
constexpr int dos_name_size = 8;

// Plain ASCII classes: bytes 0x80 to 0xFF belong to none of them.
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return is_ascii_lower(c) || is_ascii_upper(c); }

// A name that opens as a terminal (a console device such as CON) gets an '_' so that the file
// name differs from the device. The open must neither wait for a FIFO writer nor adopt a
// terminal as the controlling one.
void avoid_device_name(char* pDosName)
{
    int hFile = ::open(pDosName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (hFile < 0) return;
    if (::isatty(hFile)) {
        std::size_t length = std::strlen(pDosName);
        if (length < dos_name_size) {
            pDosName[length] = '_';
            pDosName[length + 1] = 0;
        } else {
            pDosName[dos_name_size - 1] = pDosName[dos_name_size - 1] == '_' ? 'X' : '_';
        }
    }
    ::close(hFile);
}

}  // namespace

int isvocal(char c) { return c != 0 && std::strchr("AEIOU", c) != nullptr; }

int ReduceName(const char* sC64Name, char* pDosName)
{
    std::size_t length = std::strlen(sC64Name);
    if (length > name_positions) return 0;
    int iLen = static_cast<int>(length);

    if (std::strpbrk(sC64Name, "*?")) {
        std::strcpy(pDosName, "*");
        return 1;
    }

    // A removed character leaves a zero byte, so every position keeps its number.
    char sBuf[name_positions] = {};
    std::memcpy(sBuf, sC64Name, length);

    for (char& c : sBuf) {
        if (c == 0) continue;
        if (c == ' ' || c == '-') {
            c = '_';
        } else if (is_ascii_lower(c)) {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!is_ascii_upper(c) && !is_ascii_digit(c)) {
            c = 0;
            --iLen;
        }
    }

    auto remove = [&](int i) {
        sBuf[i] = 0;
        --iLen;
    };

    // Stage a: underscores from the end.
    for (int i = name_positions - 1; i >= 0 && iLen > dos_name_size; --i)
        if (sBuf[i] == '_') remove(i);

    // Stage b: vowels from the end, down to the first character that is not a vowel; vowels in
    // front of it are kept. Empty positions are neither vowels nor consonants.
    if (iLen > dos_name_size) {
        int iStart = name_positions - 1;
        for (int i = 0; i < name_positions - 1; ++i) {
            if (sBuf[i] != 0 && !isvocal(sBuf[i])) {
                iStart = i;
                break;
            }
        }
        for (int i = name_positions - 1; i >= iStart && iLen > dos_name_size; --i)
            if (isvocal(sBuf[i])) remove(i);
    }

    // Stage c: letters from the end.
    for (int i = name_positions - 1; i >= 0 && iLen > dos_name_size; --i)
        if (is_ascii_letter(sBuf[i])) remove(i);

    // Stage d: what is left (only digits), from the front.
    for (int i = 0; i < name_positions && iLen > dos_name_size; ++i)
        if (sBuf[i] != 0) remove(i);

    if (iLen == 0) {
        std::strcpy(pDosName, "_");
        return 1;
    }

    int out = 0;
    for (char c : sBuf)
        if (c != 0) pDosName[out++] = c;
    pDosName[out] = 0;

    avoid_device_name(pDosName);
    return 1;
}

}  // namespace tapegrab
