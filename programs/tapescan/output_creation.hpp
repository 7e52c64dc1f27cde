// The outputs tapescan writes, made through the programs' common output file.
#pragma once

#include <string>

#include "common/output_file.hpp"
#include "turbotape/result.hpp"

namespace tapescan {

// An output file for name, its temporary file hidden as .tapescan-XXXXXX. When its folder does not
// take the temporary file, the error says why, as the system gave it ("cannot create a file in its
// folder: No such file or directory").
turbotape::Result<programs::OutputFile> create_output_file(const std::string& name);

}  // namespace tapescan
