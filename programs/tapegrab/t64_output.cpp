#include "tapegrab/t64_output.hpp"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/t64.hpp"
#include "tapegrab/globals.hpp"
#include "tapegrab/t64_archive.hpp"
#include "tapegrab/temporary_file.hpp"

namespace tapegrab {

namespace {

constexpr int t64_failure_status = 5;

// The directory table, allocated once for the run. It stops one record short of 65536 so that
// the header's two 16-bit entry counts always state the true number.
std::unique_ptr<T64Record[]> list_element;
int total_converted_files = 0;
off_t data_position = 0;  // where the data of the file being decoded begin

std::string temporary_file_name;
std::string archive_name;
turbotape::io::Descriptor t64_descriptor;

// True when name is an existing file that is the open input itself (a link to it included).
bool is_input_file(const std::string& name, int input_descriptor)
{
    struct stat archive_status, input_status;
    if (::stat(name.c_str(), &archive_status) != 0 || ::fstat(input_descriptor, &input_status) != 0) return false;
    return archive_status.st_dev == input_status.st_dev && archive_status.st_ino == input_status.st_ino;
}

void remove_temporary_file()
{
    if (uscita >= 0) ::close(uscita);
    uscita = -1;
    if (!temporary_file_name.empty()) ::unlink(temporary_file_name.c_str());
    temporary_file_name.clear();
}

}  // namespace

int t64_prepare(std::string& t64_name, int input_descriptor)
{
    complete_t64_name(t64_name);
    if (is_input_file(t64_name, input_descriptor)) {
        std::printf("%s is also an input file\n", t64_name.c_str());
        return t64_failure_status;
    }

    list_element = std::make_unique<T64Record[]>(turbotape::format::t64::max_files);
    total_converted_files = 0;

    int temporary = create_temporary_file(temporary_file_name);
    if (temporary < 0) return t64_failure_status;
    uscita = temporary;

    int des = ::open(t64_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (des < 0) {
        std::printf("Could not create file %s\n", t64_name.c_str());
        remove_temporary_file();
        return t64_failure_status;
    }
    t64_descriptor.reset(des);
    archive_name = t64_name;
    return 0;
}

void t64_begin_file() { data_position = ::lseek(uscita, 0, SEEK_CUR); }

bool t64_end_file(const unsigned char addresses[4], const char* c64_name, bool keep)
{
    if (!keep || !list_element || total_converted_files >= static_cast<int>(turbotape::format::t64::max_files) ||
        data_position < 0) {
        std::printf("Skipping %s\n", c64_name);
        return false;
    }

    T64Record& record = list_element[total_converted_files];
    record.start_low = addresses[0];
    record.start_high = addresses[1];
    record.end_low = addresses[2];
    record.end_high = addresses[3];
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, c64_name, strnlen(c64_name, turbotape::format::t64::name_size));
    record.data_position = data_position;

    if (++total_converted_files == static_cast<int>(turbotape::format::t64::max_files)) {
        end_of_file = 1;
        std::printf("Sorry, a T64 file cannot contain more than %zu files\n", turbotape::format::t64::max_files);
    }
    return true;
}

bool t64_finish(const char* tape_name)
{
    T64Result result = create_t64(list_element.get(), total_converted_files, t64_descriptor.release(),
                                  tape_name, uscita);
    if (result == T64Result::write_failed) std::printf("Could not write file %s\n", archive_name.c_str());
    if (result == T64Result::read_failed)
        std::printf("Could not read back the temporary file %s\n", temporary_file_name.c_str());

    remove_temporary_file();
    // An archive without files, or one whose writing broke off, is not left behind.
    if (total_converted_files == 0 || result != T64Result::written) ::unlink(archive_name.c_str());
    return result == T64Result::written;
}

}  // namespace tapegrab
