// The -t output mode: the files' data wait in a temporary file, then become one T64 archive.
// The collection itself is the library's; this is the temporary file, the archive's own
// temporary file beside its name, and the messages around them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/output_file.hpp"
#include "tapegrab/transcript.hpp"
#include "turbotape/c64_file.hpp"
#include "turbotape/containers/t64_builder.hpp"
#include "turbotape/decode/t64_collection.hpp"
#include "turbotape/io/descriptor.hpp"

namespace tapegrab {

// Prints what the collection leaves out, and when its directory is full.
class T64Output final : private turbotape::decode::T64CollectionObserver {
public:
    // Refuses an archive that is the input recording itself, creates the temporary data file and
    // the archive's temporary file. archive_name is complete (with its ".t64"). Prints what failed;
    // empty then.
    static std::unique_ptr<T64Output> prepare(Transcript& transcript, std::string archive_name, int input_descriptor);

    T64Output(Transcript& transcript, std::string archive_name, std::string temporary_name,
              turbotape::io::Descriptor temporary, programs::OutputFile archive);
    T64Output(const T64Output&) = delete;
    T64Output& operator=(const T64Output&) = delete;
    ~T64Output();

    // The archive's files, collected in the temporary file.
    turbotape::decode::T64Collection& collection() { return collection_; }

    const std::string& archive_name() const { return archive_name_; }

    // The temporary file's name; empty once it is removed.
    const std::string& temporary_name() const { return temporary_name_; }

    // Writes the archive (tape_name replaces the default name) and puts it in place of the
    // archive name, unless it holds no file: then a file of that name stays as it was. Removes the
    // temporary files. False (message printed) on failure, the archive name then as it was.
    bool finish(const std::optional<std::string>& tape_name);

private:
    void file_left_out(const turbotape::FileHeader& header, turbotape::decode::LeftOutReason reason) override;
    void directory_full() override;
    void remove_temporary_file();

    Transcript& transcript_;
    std::string archive_name_;
    std::string temporary_name_;
    turbotape::io::Descriptor temporary_;
    programs::OutputFile archive_;
    turbotape::containers::DescriptorDataStore store_;
    turbotape::decode::T64Collection collection_;
};

}  // namespace tapegrab
