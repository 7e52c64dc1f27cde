// Run state of tapegrab shared by its parts: option flags, the stop flag and the open descriptors.
#pragma once

#include <csignal>

namespace tapegrab {

// Set by the classifiers at the end of the input, by the interrupt handler and when the T64
// table is full; never cleared. Polled by every reading loop.
extern volatile std::sig_atomic_t end_of_file;

extern int inverted_waveform;  // -i
extern int p00;                // -p
extern int writing;            // 1 while the data bytes of a block are read

extern int ingresso;  // the input recording
extern int uscita;    // the current output file; in T64 mode the temporary file

// The active pulse classifier: returns the next bit of the recording.
extern int (*generic_bit)();

constexpr int try_size = 24;
extern char try_name[try_size];  // the output file name being tried or written
extern int skip_this;            // 1 when the current file is not to be written

}  // namespace tapegrab
