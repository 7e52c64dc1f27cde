/*
 * Surrounds the library's T64 collection with the files it needs. prepare() opens a temporary file
 * for the data and a second one for the archive; the collection gathers data through store_ while
 * decoding runs, and calls back here about files it leaves out. finish() then writes the archive
 * and commits it to its name. The data file is removed by finish() or, if that was not reached, by
 * the destructor.
 */
#include "tapegrab/t64_output.hpp"

#include <unistd.h>

#include "common/file_checks.hpp"
#include "tapegrab/temporary_file.hpp"

namespace tapegrab {

namespace {

// Begins the name of the archive's temporary file.
constexpr const char* temporary_prefix = "tapegrab";

}  // namespace

std::unique_ptr<T64Output> T64Output::prepare(Transcript& transcript, std::string archive_name, int input_descriptor)
{
    // Checked before anything is created, since committing the archive under this name would
    // replace the recording being read.
    if (programs::is_same_file(archive_name, input_descriptor)) {
        transcript.problem("%s is also an input file\n", archive_name.c_str());
        return nullptr;
    }
    std::string temporary_name;
    turbotape::io::Descriptor temporary(create_temporary_file(transcript, temporary_name));
    // create_temporary_file has already printed the reason.
    if (!temporary.is_open()) return nullptr;

    // The archive is written beside its name and takes it at the end; a FIFO, a device or a
    // folder of that name is refused.
    auto archive = programs::OutputFile::create(archive_name, temporary_prefix);
    // No T64Output exists yet whose destructor would remove the data file, so this path has to
    // unlink it by name.
    if (!archive) {
        transcript.problem("Could not create file %s\n", archive_name.c_str());
        ::unlink(temporary_name.c_str());
        return nullptr;
    }
    return std::make_unique<T64Output>(transcript, std::move(archive_name), std::move(temporary_name),
                                       std::move(temporary), std::move(*archive));
}

// store_ takes its descriptor from temporary_, and collection_ is built on store_, so these three
// members must stay declared in that order. The collection is also given this object as its
// observer.
T64Output::T64Output(Transcript& transcript, std::string archive_name, std::string temporary_name,
                     turbotape::io::Descriptor temporary, programs::OutputFile archive)
    : transcript_(transcript), archive_name_(std::move(archive_name)), temporary_name_(std::move(temporary_name)),
      temporary_(std::move(temporary)), archive_(std::move(archive)), store_(temporary_.get()), collection_(store_, this)
{
}

T64Output::~T64Output() { remove_temporary_file(); }

// Clearing the name makes a second call harmless, as when the destructor runs after finish().
void T64Output::remove_temporary_file()
{
    temporary_.reset();
    if (!temporary_name_.empty()) ::unlink(temporary_name_.c_str());
    temporary_name_.clear();
}

void T64Output::file_left_out(const turbotape::FileHeader& header, turbotape::decode::LeftOutReason reason)
{
    using turbotape::decode::LeftOutReason;
    const std::string name = transcript_.c64_name(header.name);
    // Only the file ending at 65536 is recorded as a problem here; the cut-off and directory-full
    // cases are progress lines, which are dropped in JSON mode.
    switch (reason) {
    case LeftOutReason::not_stored: break;  // its write failure has been reported
    case LeftOutReason::ends_at_65536:
        transcript_.problem("Skipping %s: a T64 record cannot hold a program ending at 65536\n", name.c_str());
        break;
    case LeftOutReason::cut_off:
    case LeftOutReason::directory_full: transcript_.print("Skipping %s\n", name.c_str()); break;
    }
}

void T64Output::directory_full()
{
    transcript_.problem("Sorry, a T64 file cannot contain more than %zu files\n",
                        turbotape::containers::T64Builder::max_files);
}

bool T64Output::finish(const std::optional<std::string>& tape_name)
{
    // Without a file there is no archive, and an older one of that name stays.
    if (collection_.file_count() == 0) {
        archive_.discard();
        remove_temporary_file();
        return true;
    }
    turbotape::io::DescriptorSink archive(archive_.descriptor());
    auto written = collection_.write_archive(archive, tape_name ? std::optional<std::string_view>(*tape_name) : std::nullopt);
    // The commit is tried only after a complete write, so a failed write never replaces an older
    // archive.
    bool ok = written.ok() && archive_.commit().ok();
    // A failure to read the data file has its own message below; any other failed write, or a
    // failed commit after a good write, is reported here.
    if (!ok && (written.ok() || written.error().kind != turbotape::ErrorKind::cannot_read))
        transcript_.problem("Could not write file %s\n", archive_name_.c_str());
    if (!written.ok() && written.error().kind == turbotape::ErrorKind::cannot_read)
        transcript_.problem("Could not read back the temporary file %s\n", temporary_name_.c_str());
    // This comes after the messages because removing the data file also clears temporary_name_,
    // which one of them prints.
    archive_.discard();
    remove_temporary_file();
    return ok;
}

}  // namespace tapegrab
