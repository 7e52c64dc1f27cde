#include "tapegrab/p00_output.hpp"

#include <cstdio>

#include "tapegrab/globals.hpp"

namespace tapegrab {

// Placeholder until the P00 writer lands: no file is created, so every file is skipped.
void p00_choose_output(const char*)
{
    std::printf("The -p output mode is not available in this build\n");
    skip_this = 1;
}

bool write_p00_header(int, const char*) { return false; }

}  // namespace tapegrab
