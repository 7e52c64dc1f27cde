// Reads a C64 name and a few bytes through the installed library; prints "consumer: ok" when the
// library gives what it should.
#include <cstdio>
#include <vector>

#include <turbotape/c64_file.hpp>
#include <turbotape/io/byte_source.hpp>

int main()
{
    std::vector<std::uint8_t> bytes = {'H', 'E', 'L', 'L', 'O', ' ', ' '};
    turbotape::io::MemorySource source(bytes);
    turbotape::C64Name name = turbotape::C64Name::blank();
    for (std::size_t i = 0; i < name.size; ++i) {
        int b = source.next();
        if (b < 0) break;
        name.bytes[i] = static_cast<std::uint8_t>(b);
    }
    if (name.text_without_trailing_spaces() != "HELLO" || !source.ended()) {
        std::printf("consumer: wrong name '%s'\n", name.text().c_str());
        return 1;
    }
    std::printf("consumer: ok\n");
    return 0;
}
