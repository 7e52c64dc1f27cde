#include "tapegrab/t64_output.hpp"

#include <cstdio>

namespace tapegrab {

// Placeholder until the T64 writer lands: the mode refuses to start.
int t64_prepare(std::string&, int)
{
    std::printf("The -t output mode is not available in this build\n");
    return 5;
}

void t64_begin_file() {}

bool t64_end_file(const unsigned char*, const char*, bool) { return false; }

bool t64_finish(const char*) { return false; }

}  // namespace tapegrab
