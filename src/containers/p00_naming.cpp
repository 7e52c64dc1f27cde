/*
 * Builds the header that goes in front of a P00 file's program bytes and the name the file is
 * stored under: a base reduced from the C64 name, then an extension ending in a two-digit number.
 */
#include "turbotape/containers/p00_naming.hpp"

#include <algorithm>

namespace turbotape::containers {

std::array<std::uint8_t, format::p00::header_size> p00_header(const C64Name& name)
{
    namespace p00 = format::p00;
    // Zeroed first, so the bytes that neither copy reaches stay zero.
    std::array<std::uint8_t, p00::header_size> header{};
    std::copy(p00::signature.begin(), p00::signature.end(), header.begin());
    std::copy(name.bytes.begin(), name.bytes.end(), header.begin() + p00::name_offset);
    return header;
}

std::string p00_base_name(const C64Name& name, const TerminalCheck& is_terminal)
{
    // At most 16 characters, so the reduction always gives a name.
    return reduce_name(name.text_without_trailing_spaces(), is_terminal).value_or("_");
}

// number must lie in 0 to 99: 7 gives ".p07", while 100 would put a ':' in the tens place.
std::string p00_file_name(std::string_view base, int number)
{
    std::string name(base);
    name += ".p";
    name.push_back(static_cast<char>('0' + number / 10));
    name.push_back(static_cast<char>('0' + number % 10));
    return name;
}

}  // namespace turbotape::containers
