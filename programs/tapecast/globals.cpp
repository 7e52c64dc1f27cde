/*
 * Defines the two option flags, both off until something sets them.
 */
#include "tapecast/globals.hpp"

namespace tapecast {

int inverted_waveform = 0;
int stand_alone = 0;

}  // namespace tapecast
