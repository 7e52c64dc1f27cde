// The loader in the ROM's tape format that lets a bare C64 load the Turbo Tape file behind it.
#pragma once

namespace tapecast {

// Appends the loader's whole signal, with the first 16 bytes of entry_name as its ROM file name.
void write_loader(int uscita, const char* entry_name);

}  // namespace tapecast
