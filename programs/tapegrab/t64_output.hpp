// The -t output mode: the files' data wait in a temporary file, then become one T64 archive.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "turbotape/c64_file.hpp"
#include "turbotape/containers/t64_builder.hpp"
#include "turbotape/io/descriptor.hpp"

namespace tapegrab {

class T64Output {
public:
    // Completes the archive name with ".t64" where needed, refuses an archive that is the input
    // recording itself, creates the temporary file and the archive. Prints what failed; empty then.
    static std::unique_ptr<T64Output> prepare(std::string archive_name, int input_descriptor);

    T64Output(std::string archive_name, std::string temporary_name, turbotape::io::Descriptor temporary,
              turbotape::io::Descriptor archive);
    T64Output(const T64Output&) = delete;
    T64Output& operator=(const T64Output&) = delete;
    ~T64Output();

    // Where the data bytes of the files go.
    turbotape::io::ByteSink& data_sink() { return store_; }
    // Where the data of the next file begin.
    std::uint64_t data_end() const { return builder_.data_end(); }

    // Records a kept file whose data begin at data_position; prints "Skipping" for one that is not
    // kept or does not fit. Returns whether it was recorded; full() tells when the directory is full.
    bool end_file(const turbotape::FileHeader& header, std::uint64_t data_position, bool keep);
    bool full() const { return builder_.full(); }

    // The temporary file's name; empty once it is removed.
    const std::string& temporary_name() const { return temporary_name_; }

    // Writes the archive (tape_name replaces the default name), removes the temporary file and an
    // archive without files or whose writing broke off. False (message printed) on failure.
    bool finish(const std::optional<std::string>& tape_name);

private:
    void remove_temporary_file();

    std::string archive_name_;
    std::string temporary_name_;
    turbotape::io::Descriptor temporary_;
    turbotape::io::Descriptor archive_;
    turbotape::containers::DescriptorDataStore store_;
    turbotape::containers::T64Builder builder_;
};

}  // namespace tapegrab
