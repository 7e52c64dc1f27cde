#include "tapescan/file_lines.hpp"

#include <cstdio>

namespace tapescan {

std::string file_line(const TapeFile& file)
{
    // A C64 name for the terminal: its printable ASCII as it is, every other byte as '?'.
    std::string name = file.header.name.text_without_trailing_spaces();
    for (char& c : name)
        if (c < 0x20 || c > 0x7E) c = '?';
    char addresses[64];
    std::snprintf(addresses, sizeof addresses, "\" $%04X-$%04X, ", file.header.addresses.start(),
                  file.header.addresses.end());
    return std::string("File: ") + format_name(file) + " " + type_name(file) + " \"" + name + addresses +
           verdict_name(file) + (file.repaired ? " (repaired from the second copies)" : "") + "\n";
}

bool FileLines::file_read(const turbotape::decode::FoundFile& file, const turbotape::decode::FileEnd& end)
{
    lines_.push_back(file_line({file.format, file.rom_type, file.header, end.verdict, end.repaired}));
    return true;
}

}  // namespace tapescan
