#include "turbotape/encode/program_name.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

namespace turbotape::encode {

C64Name program_name_from_file_name(std::string_view file_name)
{
    const std::string stem = std::filesystem::path(file_name).stem().string();
    C64Name name = C64Name::blank();
    const std::size_t length = std::min(stem.size(), C64Name::size);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = stem[i];
        // Upper-case ASCII letters are the letters of the C64's own character set as well.
        name.bytes[i] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return name;
}

}  // namespace turbotape::encode
