// A TAP file being written: a temporary file beside the output that becomes the output only when
// it is complete, so that no partial TAP file is ever left under the output's name.
#pragma once

#include <string>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/result.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace tapescan {

class TapOutput {
public:
    TapOutput() = default;
    TapOutput(TapOutput&& other) noexcept;
    TapOutput& operator=(TapOutput&& other) noexcept;
    ~TapOutput() { discard(); }

    // Creates a temporary file in the folder of final_name, with room for the header.
    static turbotape::Result<TapOutput> create(const std::string& final_name);

    // Moves the encoder's pending bytes to the file once there are at least at_least of them.
    turbotape::Result<void> flush(turbotape::scan::TapEncoder& encoder, std::size_t at_least = 0);

    // Writes the rest and the header, then puts the file in place of final_name.
    turbotape::Result<void> commit(turbotape::scan::TapEncoder& encoder);

    // Removes the temporary file (nothing once committed).
    void discard();

private:
    std::string final_name_;
    std::string temporary_name_;
    turbotape::io::Descriptor file_;
};

}  // namespace tapescan
