// The -t output mode: the files' data wait in a temporary file, then become one T64 archive.
// The collection itself is the library's; this is the temporary file and the messages around it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "turbotape/c64_file.hpp"
#include "turbotape/containers/t64_builder.hpp"
#include "turbotape/decode/t64_collection.hpp"
#include "turbotape/io/descriptor.hpp"

namespace tapegrab {

// Prints what the collection leaves out, and when its directory is full.
class T64Output final : private turbotape::decode::T64CollectionObserver {
public:
    // Completes the archive name with ".t64" where needed, refuses an archive that is the input
    // recording itself, creates the temporary file and the archive. Prints what failed; empty then.
    static std::unique_ptr<T64Output> prepare(std::string archive_name, int input_descriptor);

    T64Output(std::string archive_name, std::string temporary_name, turbotape::io::Descriptor temporary,
              turbotape::io::Descriptor archive);
    T64Output(const T64Output&) = delete;
    T64Output& operator=(const T64Output&) = delete;
    ~T64Output();

    // The archive's files, collected in the temporary file.
    turbotape::decode::T64Collection& collection() { return collection_; }

    // The temporary file's name; empty once it is removed.
    const std::string& temporary_name() const { return temporary_name_; }

    // Writes the archive (tape_name replaces the default name), removes the temporary file and an
    // archive without files or whose writing broke off. False (message printed) on failure.
    bool finish(const std::optional<std::string>& tape_name);

private:
    void file_left_out(const turbotape::FileHeader& header, turbotape::decode::LeftOutReason reason) override;
    void directory_full() override;
    void remove_temporary_file();

    std::string archive_name_;
    std::string temporary_name_;
    turbotape::io::Descriptor temporary_;
    turbotape::io::Descriptor archive_;
    turbotape::containers::DescriptorDataStore store_;
    turbotape::decode::T64Collection collection_;
};

}  // namespace tapegrab
