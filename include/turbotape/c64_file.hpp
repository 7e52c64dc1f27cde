// Value types for what the tape and container formats hold about one C64 file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace turbotape {

// A C64 file name: 16 raw bytes in the C64's own character codes, padded as it came (usually with
// spaces), with no terminator. Zero bytes are possible and kept.
struct C64Name {
    static constexpr std::size_t size = 16;
    std::array<std::uint8_t, size> bytes{};

    // Sixteen spaces: the name of a program that comes without one.
    static constexpr C64Name blank()
    {
        C64Name name;
        name.bytes.fill(' ');
        return name;
    }

    // The bytes up to the first zero one, as a C string would show them.
    std::string text() const
    {
        std::string out;
        for (std::uint8_t b : bytes) {
            if (b == 0) break;
            out.push_back(static_cast<char>(b));
        }
        return out;
    }

    // text() without the spaces at its end.
    std::string text_without_trailing_spaces() const
    {
        std::string out = text();
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    friend bool operator==(const C64Name&, const C64Name&) = default;
};

// A file's addresses as the formats store them: two 16-bit values, low byte first. The end
// address is one past the last byte; a program ending at 65536 stores 0.
struct AddressBytes {
    std::uint8_t start_low = 0, start_high = 0;
    std::uint8_t end_low = 0, end_high = 0;

    unsigned start() const { return start_low | (unsigned(start_high) << 8); }
    unsigned end() const { return end_low | (unsigned(end_high) << 8); }

    // The low 16 bits of each address.
    static constexpr AddressBytes from(unsigned start, unsigned end)
    {
        return {std::uint8_t(start & 0xFF), std::uint8_t((start >> 8) & 0xFF), std::uint8_t(end & 0xFF),
                std::uint8_t((end >> 8) & 0xFF)};
    }

    friend bool operator==(const AddressBytes&, const AddressBytes&) = default;
};

// What a Turbo Tape header block, a T64 record or a P00 file says about one program.
struct FileHeader {
    AddressBytes addresses;
    C64Name name;

    // Bytes between start and end; 0 when the end does not lie above the start.
    unsigned data_length() const
    {
        return addresses.end() > addresses.start() ? addresses.end() - addresses.start() : 0;
    }

    friend bool operator==(const FileHeader&, const FileHeader&) = default;
};

}  // namespace turbotape
