#include "tapecast/wav_output.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/open_file.hpp"
#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/wav.hpp"

namespace tapecast {

namespace {

// The header's size fields are 32 bits wide; a file length that fits in 32 bits keeps both true.
constexpr std::uint64_t max_file_length = UINT32_MAX;

constexpr std::size_t buffer_size = 64 * 1024;

// One output per run: its name for messages, the samples not yet written, and whether it broke.
std::string output_name;
std::array<unsigned char, buffer_size> buffer;
std::size_t buffered = 0;
int buffered_fd = -1;
std::uint64_t buffer_base = 0;  // file position at which the buffer's first sample lands
bool failed = false;

void fail_write()
{
    std::printf("Could not write file %s\n", output_name.c_str());
    failed = true;
    buffered = 0;
}

void fail_limit()
{
    std::printf("%s would grow beyond the 4 GiB limit of a WAV file\n", output_name.c_str());
    failed = true;
    buffered = 0;
}

// Writes the buffered samples to their descriptor; false after a failed write.
bool flush()
{
    if (buffered == 0) return true;
    bool ok = turbotape::io::write_all(buffered_fd, buffer.data(), buffered);
    buffered = 0;
    if (!ok) fail_write();
    return ok;
}

}  // namespace

std::string wav_output_name(const std::string& argument)
{
    if (argument.size() > 4) {
        std::string tail = argument.substr(argument.size() - 4);
        if (tail == ".WAV" || tail == ".wav") return argument;
    }
    return argument + ".wav";
}

int open_output(const std::string& output_file_name)
{
    output_name = output_file_name;
    buffered = 0;
    buffered_fd = -1;
    failed = false;
    // A FIFO without a reader fails at once instead of waiting for one.
    turbotape::io::Descriptor fd =
        programs::open_without_waiting(output_file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The header goes in front at the end, so the output must be seekable.
    if (fd.is_open() && ::lseek(fd.get(), turbotape::format::wav::header_size, SEEK_SET) < 0) fd.reset();
    if (!fd.is_open()) std::printf("Could not create file %s\n", output_file_name.c_str());
    return fd.release();
}

void append_samples(int uscita, const unsigned char* samples, std::size_t count)
{
    if (failed || count == 0) return;
    if (uscita != buffered_fd) {
        if (!flush()) return;
        buffered_fd = uscita;
    }
    if (buffered == 0) {
        off_t position = ::lseek(uscita, 0, SEEK_CUR);
        if (position < 0) {
            fail_write();
            return;
        }
        buffer_base = std::uint64_t(position);
    }
    if (buffer_base + buffered + count > max_file_length) {
        fail_limit();
        return;
    }
    while (count > 0) {
        std::size_t n = std::min(count, buffer_size - buffered);
        std::memcpy(buffer.data() + buffered, samples, n);
        buffered += n;
        samples += n;
        count -= n;
        if (buffered == buffer_size) {
            std::uint64_t next_base = buffer_base + buffer_size;
            if (!flush()) return;
            buffer_base = next_base;
        }
    }
}

bool output_failed() { return failed; }

bool create_WAV(int uscita)
{
    if (failed) return false;
    if (uscita == buffered_fd && !flush()) return false;
    struct stat info;
    if (::fstat(uscita, &info) != 0) {
        fail_write();
        return false;
    }
    // With no sample written the file is still empty; the header alone makes it 44 bytes long.
    std::uint64_t length = std::max<std::uint64_t>(std::uint64_t(info.st_size), turbotape::format::wav::header_size);
    if (length > max_file_length) {
        fail_limit();
        return false;
    }
    auto header = turbotape::format::wav::make_header(std::uint32_t(length));
    if (::lseek(uscita, 0, SEEK_SET) != 0 || !turbotape::io::write_all(uscita, header.data(), header.size())) {
        fail_write();
        return false;
    }
    return true;
}

void remove_output(int uscita, const std::string& output_file_name)
{
    if (uscita == buffered_fd) buffered = 0;
    buffered_fd = -1;
    ::close(uscita);
    ::unlink(output_file_name.c_str());
}

}  // namespace tapecast
