// Choosing and creating the output file of each decoded file: the naming dialogue of .prg (or,
// for a data file, .seq) output, the names taken from the tape, and the numbered P00 (S00) names. Names are taken only
// while no file has them; only the dialogue's overwrite answer replaces a file.
#pragma once

#include <csignal>
#include <string>

#include "tapegrab/staged_file.hpp"
#include "tapegrab/transcript.hpp"
#include "turbotape/c64_file.hpp"

namespace tapegrab {

// What became of the choice of a decoded program's output.
struct ChosenOutput {
    enum class Outcome {
        file,     // file is open under name
        skipped,  // by the user's choice, or every numbered name is taken
        failed,   // the file cannot be created (the reason has been printed)
    };
    Outcome outcome = Outcome::skipped;
    std::string name;  // the file's name as the messages show it
    StagedFile file;
};

// The next character of standard input, or EOF at its end or once interrupted is set. Standard
// input is read unbuffered, a character at a time, so that a stop signal can end a question.
int read_answer_char(const volatile std::sig_atomic_t& interrupted);

// True when a file of this name opens as a terminal. The open neither waits for a FIFO's writer
// nor adopts a terminal as the controlling one.
bool is_terminal(const std::string& name);

// Highest number of the names NAME-1.prg .. that --prg tries after NAME.prg.
constexpr int prg_numbers = 99;

class OutputNaming {
public:
    // folder: where the files go (empty: the current folder); recording: the descriptor of the
    // recording, which no output may replace.
    OutputNaming(Transcript& transcript, std::string folder, int recording, const volatile std::sig_atomic_t& interrupted);

    // name inside the output folder (an absolute name stays as it is).
    std::string in_folder(const std::string& name) const;

    // The dialogue: asks for a name (8 characters at most, "." and extension appended: "prg" for
    // a program, "seq" for a data file) and, for a name that exists, whether to overwrite it.
    ChosenOutput ask_prg_name(const char* extension = "prg");

    // The first free NAME.p00 .. NAME.p99 (with letter 's', the S00 names of a data file:
    // NAME.s00 .. NAME.s99), NAME being the reduced C64 name.
    ChosenOutput p00_file(const turbotape::C64Name& c64_name, char letter = 'p');

    // The first free NAME.prg, NAME-1.prg .. NAME-99.prg (or with another extension, "seq" for a
    // data file), NAME being the reduced C64 name.
    ChosenOutput prg_file(const turbotape::C64Name& c64_name, const char* extension = "prg");

private:
    std::string base_name(const turbotape::C64Name& c64_name) const;
    // Creates the numbered names in turn; exists_message, when given, is printed for each one taken.
    template <class NameOf>
    ChosenOutput first_free(int count, const NameOf& name_of, const char* exists_message);

    Transcript& transcript_;
    std::string folder_;
    int recording_;
    const volatile std::sig_atomic_t& interrupted_;
};

}  // namespace tapegrab
