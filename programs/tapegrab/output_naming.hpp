// Choosing and creating the output file of each decoded program: the naming dialogue of .prg
// output, the numbered P00 names, and the exclusive creation both rely on.
#pragma once

#include <csignal>
#include <string>

#include "turbotape/c64_file.hpp"
#include "turbotape/io/descriptor.hpp"

namespace tapegrab {

// The file a decoded program goes to; no file when it is to be skipped.
struct OutputFile {
    std::string name;
    turbotape::io::Descriptor file;

    bool skipped() const { return !file.is_open(); }
};

// Creates name exclusively (mode 0644); not open when it exists or cannot be created.
turbotape::io::Descriptor create_new_file(const std::string& name);

// The next character of standard input, or EOF at its end or once interrupted is set. Standard
// input is read unbuffered, a character at a time, so that Ctrl-C can end a question.
int read_answer_char(const volatile std::sig_atomic_t& interrupted);

// Asks for a name (8 characters at most, ".prg" appended) and the overwrite question where needed.
OutputFile ask_prg_name(const volatile std::sig_atomic_t& interrupted);

// True when a file of this name opens as a terminal. The open neither waits for a FIFO's writer
// nor adopts a terminal as the controlling one.
bool is_terminal(const std::string& name);

// Creates the first free NAME.p00 .. NAME.p99, NAME being the reduced C64 name.
OutputFile choose_p00_file(const turbotape::C64Name& c64_name);

}  // namespace tapegrab
