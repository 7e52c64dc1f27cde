/*
 * Gives the shared run state its starting values; generic_bit stays null until a classifier is
 * assigned.
 */
#include "tapegrab/globals.hpp"

namespace tapegrab {

volatile std::sig_atomic_t end_of_file = 0;
int inverted_waveform = 0;
int p00 = 0;
int writing = 0;
int ingresso = -1;
int uscita = -1;
int (*generic_bit)() = nullptr;
char try_name[try_size] = {};
int skip_this = 0;

}  // namespace tapegrab
