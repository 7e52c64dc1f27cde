#include "tapegrab/turbo_reader.hpp"

#include "turbotape/format/turbo_tape.hpp"
#include "tapegrab/globals.hpp"

namespace tapegrab {

namespace tt = turbotape::format::turbo_tape;

unsigned char readbyte()
{
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 1) | static_cast<unsigned>(generic_bit());
    return static_cast<unsigned char>(value);
}

void seek_for_header()
{
    unsigned char memoria = 0;  // the last eight bits, or the last byte read
    for (;;) {
        // Slide the window one bit at a time until it holds a pilot byte.
        do memoria = static_cast<unsigned char>((memoria << 1) | generic_bit());
        while (memoria != tt::pilot_byte && !end_of_file);
        // The rest of the pilot, now read in whole bytes aligned on the one just found.
        while (memoria == tt::pilot_byte && !end_of_file) memoria = readbyte();
        // The countdown must run from 9 down to 1 without a gap.
        unsigned char controllo = tt::sync_countdown.front();
        while (!end_of_file && memoria == controllo && controllo > tt::sync_countdown.back()) {
            memoria = readbyte();
            --controllo;
        }
        if (memoria == controllo || end_of_file) return;
    }
}

}  // namespace tapegrab
