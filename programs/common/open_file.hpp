// Opening files by name for the programs, safe against FIFOs and terminals.
#pragma once

#include <sys/types.h>

#include "turbotape/io/descriptor.hpp"

namespace programs {

// Opens name without waiting for a FIFO's other end and without taking a terminal as the controlling
// one, then clears O_NONBLOCK again, so that reads and writes block as usual; closed on failure.
turbotape::io::Descriptor open_without_waiting(const char* name, int flags, mode_t mode = 0);

}  // namespace programs
