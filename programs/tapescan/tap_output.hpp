// A TAP file being written: a temporary file of its own in the output's folder that becomes the
// output only when it is complete, so that no partial TAP file is ever left under the output's
// name. Several of them may be written for one output side by side; the one committed wins.
#pragma once

#include <string>

#include "common/output_file.hpp"
#include "turbotape/result.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace tapescan {

class TapOutput {
public:
    // Creates the temporary file for final_name (a symbolic link is followed: the file it leads to
    // is replaced), with room for the header.
    static turbotape::Result<TapOutput> create(const std::string& final_name);

    // Moves the encoder's pending bytes to the file once there are at least at_least of them.
    turbotape::Result<void> flush(turbotape::scan::TapEncoder& encoder, std::size_t at_least = 0);

    // Writes the rest and the header, then puts the file in place of final_name.
    turbotape::Result<void> commit(turbotape::scan::TapEncoder& encoder);

    // Removes the temporary file (nothing once committed); destroying the output does as well.
    void discard() { file_.discard(); }

private:
    programs::OutputFile file_;
};

}  // namespace tapescan
