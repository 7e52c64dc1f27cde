// The naming dialogue of .prg output: the user types each output file's name.
#pragma once

namespace tapegrab {

// The next character of standard input, or EOF at its end or once the run has been stopped.
// Standard input is read unbuffered, a character at a time, so that Ctrl-C can end a question.
int read_answer_char();

// Reads and drops standard input up to the next newline or the end of the input.
void clean_stdin();

// Asks for a name (8 characters at most, ".prg" appended) and the overwrite question where
// needed. Afterwards either skip_this is 1, or try_name names the output file open in uscita.
void manual_rename();

}  // namespace tapegrab
