// Option flags of tapecast read by the signal writers.
#pragma once

namespace tapecast {

extern int inverted_waveform;  // -i: every pulse from the inverted table of its kind
extern int stand_alone;        // -s: the ROM-format loader in front of every program

}  // namespace tapecast
