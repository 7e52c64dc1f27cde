// The -l --json listing: what every input holds, as one JSON document on standard output.
#pragma once

#include <string>
#include <string_view>

#include "turbotape/containers/program_input.hpp"

namespace tapecast {

// Prints the document's opening at construction and its closing at finish(); every input added
// in between becomes one member of its "inputs" array.
class JsonListing {
public:
    JsonListing();

    // An input that was read: its kind, and for a recognised one its entries (and a T64 archive's
    // tape name and directory size); an input of no recognised kind gets an error member.
    void add(std::string_view file_name, const turbotape::containers::ProgramInput& input);

    // An input that cannot be opened.
    void add_unopened(std::string_view file_name);

    void finish();

private:
    void begin_member();

    bool first_ = true;
};

}  // namespace tapecast
