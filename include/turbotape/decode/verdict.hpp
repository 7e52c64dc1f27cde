// The verdict on a decoded file, which every front end reports.
#pragma once

namespace turbotape::decode {

// How a file's data block ended.
enum class Verdict {
    complete,        // every byte read and the checksum matched
    checksum_error,  // every byte read, the checksum did not match
    cut_off,         // the recording ended (or the decoder was stopped) inside the data
};

}  // namespace turbotape::decode
