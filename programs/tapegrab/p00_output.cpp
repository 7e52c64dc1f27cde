#include "tapegrab/p00_output.hpp"

#include <array>
#include <cstdio>
#include <cstring>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/p00.hpp"
#include "tapegrab/globals.hpp"
#include "tapegrab/name_reduction.hpp"
#include "tapegrab/output_files.hpp"

namespace tapegrab {

namespace {

constexpr int p00_numbers = 100;  // extensions .p00 to .p99

// Clears the spaces at the end of name, stopping at the first other character.
void remove_spaces(char* name)
{
    for (std::size_t i = std::strlen(name); i > 0 && name[i - 1] == ' '; --i) name[i - 1] = 0;
}

}  // namespace

void automatic_rename(const char* pc_name)
{
    for (int number = 0; number < p00_numbers; ++number) {
        if (!file_exists(choose_name(pc_name, number))) return;
        std::printf("File %s exists or cannot be created\n", try_name);
    }
    std::printf("Could not write this file. The maximum file count has\nbeen reached.\n");
    skip_this = 1;
}

void p00_choose_output(const char* c64_name)
{
    char c64_name_without_trailing_spaces[turbotape::format::p00::name_size + 1] = {};
    std::memcpy(c64_name_without_trailing_spaces, c64_name, strnlen(c64_name, turbotape::format::p00::name_size));
    remove_spaces(c64_name_without_trailing_spaces);

    char pc_name[20] = {};
    ReduceName(c64_name_without_trailing_spaces, pc_name);
    automatic_rename(pc_name);
}

bool write_p00_header(int fd, const char* c64_name)
{
    // Signature, the name bytes exactly as on the tape, then the two reserved zero bytes.
    std::array<unsigned char, turbotape::format::p00::header_size> header{};
    std::memcpy(header.data(), turbotape::format::p00::signature.data(), turbotape::format::p00::signature.size());
    std::memcpy(&header[turbotape::format::p00::name_offset], c64_name, turbotape::format::p00::name_size);
    return turbotape::io::write_all(fd, header.data(), header.size());
}

}  // namespace tapegrab
