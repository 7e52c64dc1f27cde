// Writing a complete T64 archive from the directory table and the temporary data file.
#pragma once

#include <string>
#include <sys/types.h>

namespace tapegrab {

// One file of the archive as the decoder recorded it.
struct T64Record {
    unsigned char start_low, start_high;  // start address of the Turbo Tape header
    unsigned char end_low, end_high;      // one past the last data byte
    char name[17];                        // C64 name up to its first zero byte, zero-filled
    off_t data_position;                  // where the file's data begin in the temporary file
};

enum class T64Result { written, write_failed, read_failed };

// Writes header, directory and data of files records to des and closes des; the data are read
// from temporaneo at each record's data_position. tape_name may be nullptr (default name).
T64Result create_t64(const T64Record* list_element, int files, int des, const char* tape_name,
                     int temporaneo);

// Writes exactly string_length bytes to dest: src upper-cased (ASCII letters only), then spaces.
void fill_with_spaces_and_convert_to_uppercase(char* dest, const char* src, int string_length);

// Appends ".t64" unless the name is longer than four characters and ends in ".t64" or ".T64".
void complete_t64_name(std::string& t64_name);

}  // namespace tapegrab
