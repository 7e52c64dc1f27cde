// Collecting the files of a decoding into one T64 archive: their data wait in a store while the
// directory grows; cut-off files stay out, and a full directory ends the recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "turbotape/c64_file.hpp"
#include "turbotape/containers/t64_builder.hpp"
#include "turbotape/decode/verdict.hpp"
#include "turbotape/io/byte_sink.hpp"
#include "turbotape/result.hpp"

namespace turbotape::decode {

// Why a file gets no entry in the archive.
enum class LeftOutReason {
    cut_off,         // the recording ended inside its data
    not_stored,      // its data could not be stored whole
    directory_full,  // no record was left
    ends_at_65536,   // a record's 16-bit end address would state no data for it
};

// Hears what the collection does with a file, at the moments a program prints at.
class T64CollectionObserver {
public:
    virtual ~T64CollectionObserver() = default;
    // The file gets no entry.
    virtual void file_left_out(const FileHeader&, LeftOutReason) {}
    // The file just recorded filled the directory.
    virtual void directory_full() {}
};

// Use per file: begin_file, the data bytes through its writer, then end_file.
class T64Collection {
public:
    explicit T64Collection(containers::T64DataStore& store, T64CollectionObserver* observer = nullptr);

    // The writer for the next file's data bytes, over the store.
    io::BufferedWriter& begin_file();

    // Records the file begun last unless it was cut off, its data could not be stored whole (or
    // came short of what its header states), or it ends at 65536. Returns whether it was recorded;
    // full() then tells whether the recording is to end.
    bool end_file(const FileHeader& header, Verdict verdict);

    bool full() const { return builder_.full(); }
    std::size_t file_count() const { return builder_.file_count(); }

    // The archive of the files recorded (see T64Builder::write_archive).
    Result<void> write_archive(io::ByteSink& out, std::optional<std::string_view> tape_name = std::nullopt) const
    {
        return builder_.write_archive(out, tape_name);
    }

private:
    containers::T64DataStore& store_;
    T64CollectionObserver* observer_;
    containers::T64Builder builder_;
    std::optional<io::BufferedWriter> writer_;
    std::uint64_t data_position_ = 0;
};

}  // namespace turbotape::decode
