// The output WAV file: its name, its creation, the buffered sample stream and the header written last.
#pragma once

#include <cstddef>
#include <string>

namespace tapecast {

// The -o argument with ".wav" appended unless it already ends in ".wav" or ".WAV".
std::string wav_output_name(const std::string& argument);

// Creates (or truncates) the named file, mode 0644, positioned at byte 44; returns its descriptor,
// or -1 after printing "Could not create file %s\n" (also for an output that cannot seek back to its header).
int open_output(const std::string& output_file_name);

// Appends samples to the output through a buffer; after a failed write or when the file would pass
// the 4 GiB limit of the WAV size fields, prints one message and drops all further samples.
void append_samples(int uscita, const unsigned char* samples, std::size_t count);

// True once a write of the output failed or the size limit was reached.
bool output_failed();

// Flushes the buffer and writes the 44-byte header for the file's length; false (message printed) on failure.
bool create_WAV(int uscita);

// Closes and deletes the output file (the run converted nothing, or its output is broken).
void remove_output(int uscita, const std::string& output_file_name);

}  // namespace tapecast
