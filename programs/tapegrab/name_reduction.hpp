// The PC64 rule that turns a C64 name into a DOS name of at most eight characters.
#pragma once

namespace tapegrab {

// Reduces sC64Name (at most 16 characters) into pDosName (room for 9); 0 when it is too long.
int ReduceName(const char* sC64Name, char* pDosName);

// Non-zero when c is one of the upper-case vowels A, E, I, O, U.
int isvocal(char c);

}  // namespace tapegrab
