#include "tapegrab/t64_output.hpp"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "common/file_checks.hpp"
#include "common/open_file.hpp"
#include "tapegrab/temporary_file.hpp"

namespace tapegrab {

std::unique_ptr<T64Output> T64Output::prepare(std::string archive_name, int input_descriptor)
{
    archive_name = turbotape::containers::complete_t64_name(std::move(archive_name));
    if (programs::is_same_file(archive_name, input_descriptor)) {
        std::printf("%s is also an input file\n", archive_name.c_str());
        return nullptr;
    }
    std::string temporary_name;
    turbotape::io::Descriptor temporary(create_temporary_file(temporary_name));
    if (!temporary.is_open()) return nullptr;

    // A FIFO without a reader fails at once instead of waiting for one.
    turbotape::io::Descriptor archive =
        programs::open_without_waiting(archive_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!archive.is_open()) {
        std::printf("Could not create file %s\n", archive_name.c_str());
        ::unlink(temporary_name.c_str());
        return nullptr;
    }
    return std::make_unique<T64Output>(std::move(archive_name), std::move(temporary_name), std::move(temporary),
                                       std::move(archive));
}

T64Output::T64Output(std::string archive_name, std::string temporary_name, turbotape::io::Descriptor temporary,
                     turbotape::io::Descriptor archive)
    : archive_name_(std::move(archive_name)), temporary_name_(std::move(temporary_name)),
      temporary_(std::move(temporary)), archive_(std::move(archive)), store_(temporary_.get()), collection_(store_, this)
{
}

T64Output::~T64Output() { remove_temporary_file(); }

void T64Output::remove_temporary_file()
{
    temporary_.reset();
    if (!temporary_name_.empty()) ::unlink(temporary_name_.c_str());
    temporary_name_.clear();
}

void T64Output::file_left_out(const turbotape::FileHeader& header, turbotape::decode::LeftOutReason)
{
    std::printf("Skipping %s\n", header.name.text().c_str());
}

void T64Output::directory_full()
{
    std::printf("Sorry, a T64 file cannot contain more than %zu files\n", turbotape::containers::T64Builder::max_files);
}

bool T64Output::finish(const std::optional<std::string>& tape_name)
{
    turbotape::io::DescriptorSink archive(archive_.get());
    auto written = collection_.write_archive(archive, tape_name ? std::optional<std::string_view>(*tape_name) : std::nullopt);
    bool closed = archive_.reset();
    bool ok = written.ok() && closed;
    if (!ok && (written.ok() || written.error().kind != turbotape::ErrorKind::cannot_read))
        std::printf("Could not write file %s\n", archive_name_.c_str());
    if (!written.ok() && written.error().kind == turbotape::ErrorKind::cannot_read)
        std::printf("Could not read back the temporary file %s\n", temporary_name_.c_str());

    remove_temporary_file();
    // An archive without files, or one whose writing broke off, is not left behind.
    if (collection_.file_count() == 0 || !ok) ::unlink(archive_name_.c_str());
    return ok;
}

}  // namespace tapegrab
