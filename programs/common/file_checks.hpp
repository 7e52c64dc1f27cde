// Checks the programs make on the names they are given before they write anything.
#pragma once

#include <string>

namespace programs {

// True when name exists and is the same file as the open descriptor fd (device and inode
// compared, so links and other spellings of the name are caught).
bool is_same_file(const std::string& name, int fd);

// True when the two names exist and are the same file.
bool is_same_file(const std::string& name, const std::string& other_name);

// True when name exists and is not a regular file: a device, a FIFO or a folder is never replaced
// or written over.
bool exists_but_not_regular(const std::string& name);

}  // namespace programs
