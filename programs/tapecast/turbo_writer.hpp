// The Turbo Tape signal: pulses, bytes, whole files and the silence between programs.
#pragma once

namespace tapecast {

// Appends one byte as eight pulses, most significant bit first.
void WAV_write(int byte, int uscita);

// Appends one complete Turbo Tape file (after the stand-alone loader when stand_alone is set) for the
// program at offset in ingresso. Returns how many of its end - start bytes were missing from the
// input (written as 0 so that the block still holds the announced count); 0 normally.
long convert(int ingresso, int uscita, int start_address, int end_address, long offset, const char* entry_name);

// Appends one second of silence (44100 samples of 128).
void add_silence(int desc);

}  // namespace tapecast
