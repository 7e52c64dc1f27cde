/*
 * Collects 8-bit samples into a WAV file, either through a descriptor or in memory. Samples arrive
 * through append, and finish puts the header in front of them, since only then is the length
 * known. Errors do not come back from append: the first one is kept in the sink, later samples are
 * dropped, and finish or health reports it. A caller can thus write a whole signal and check once
 * at the end.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/format/wav.hpp"
#include "turbotape/io/descriptor.hpp"

namespace turbotape::encode {

namespace wav = turbotape::format::wav;

namespace {

constexpr const char* too_long = "the WAV file would grow beyond 4 GiB";

}  // namespace

Result<void> SampleSink::health() const
{
    if (failure_) return *failure_;
    return {};
}

void SampleSink::fail(ErrorKind kind, std::string detail)
{
    // Later errors are often just results of the first, so they do not replace it.
    if (!failure_) failure_ = Error{kind, std::move(detail)};
}

void append_silence(SampleSink& sink, std::size_t count)
{
    // Sent in pieces of at most 4410 samples at 44100 Hz, so a long silence needs no large buffer.
    std::array<std::uint8_t, wav::sample_rate / 10> tenth;  // a tenth of a second
    tenth.fill(wav::silence);
    while (count > 0) {
        std::size_t n = std::min(count, tenth.size());
        sink.append(std::span(tenth.data(), n));
        count -= n;
    }
}

std::string wav_file_name(const std::string& argument)
{
    // The name must have something before the ending: ".wav" alone becomes ".wav.wav". Mixed case
    // such as ".Wav" is not recognised and gets the ending too.
    if (argument.size() > 4) {
        std::string tail = argument.substr(argument.size() - 4);
        if (tail == ".WAV" || tail == ".wav") return argument;
    }
    return argument + ".wav";
}

WavFileSink::WavFileSink(int fd) : fd_(fd), buffer_(std::make_unique<std::uint8_t[]>(buffer_size))
{
    // Samples go where the caller left the offset, and the size limit counts from there. An output
    // that cannot seek, such as a pipe, is refused at once because finish has to go back to the
    // start.
    off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0)
        fail(ErrorKind::cannot_write, "the output cannot seek");
    else
        position_ = std::uint64_t(position);
}

bool WavFileSink::flush()
{
    if (buffered_ == 0) return true;
    bool ok = io::write_all(fd_, buffer_.get(), buffered_);
    position_ += buffered_;
    // The buffer is emptied even after a failed write, so the same samples are not tried again.
    buffered_ = 0;
    if (!ok) fail(ErrorKind::cannot_write, "a write failed");
    return ok;
}

void WavFileSink::append(std::span<const std::uint8_t> samples)
{
    if (failed() || samples.empty()) return;
    // The buffered samples count as well, as they are part of the coming file.
    if (position_ + buffered_ + samples.size() > max_wav_file_length) {
        fail(ErrorKind::limit_reached, too_long);
        // Drops the waiting samples too; nothing more is written after a failure.
        buffered_ = 0;
        return;
    }
    const std::uint8_t* from = samples.data();
    std::size_t count = samples.size();
    while (count > 0) {
        std::size_t n = std::min(count, buffer_size - buffered_);
        std::memcpy(buffer_.get() + buffered_, from, n);
        buffered_ += n;
        from += n;
        count -= n;
        // Flushing as soon as the buffer is full leaves free room for the next round, so n is
        // never 0 and the loop moves on.
        if (buffered_ == buffer_size && !flush()) return;
    }
}

Result<void> WavFileSink::finish()
{
    // The samples must be out before the length is asked for, or the header would announce too
    // few.
    if (failed() || !flush()) return health();
    struct stat info;
    if (::fstat(fd_, &info) != 0) {
        fail(ErrorKind::cannot_write, "the output's length cannot be had");
        return health();
    }
    // With no sample written the file is still empty; the header alone makes it 44 bytes long.
    std::uint64_t length = std::max<std::uint64_t>(std::uint64_t(info.st_size), wav::header_size);
    if (length > max_wav_file_length) {
        fail(ErrorKind::limit_reached, too_long);
        return health();
    }
    auto header = wav::make_header(std::uint32_t(length));
    if (::lseek(fd_, 0, SEEK_SET) != 0 || !io::write_all(fd_, header.data(), header.size()))
        fail(ErrorKind::cannot_write, "the header could not be written");
    return health();
}

// The file begins with zeros where the header will go, so samples land at their final place and
// the size limit includes the header.
WavMemorySink::WavMemorySink(std::uint64_t longest_file)
    : longest_file_(std::min(longest_file, max_wav_file_length)), file_(wav::header_size, 0)
{
}

void WavMemorySink::append(std::span<const std::uint8_t> samples)
{
    if (failed()) return;
    if (file_.size() + samples.size() > longest_file_) {
        fail(ErrorKind::limit_reached, longest_file_ == max_wav_file_length
                                           ? std::string(too_long)
                                           : "the WAV file would grow beyond " +
                                                 std::to_string(longest_file_ >> 20) + " MiB");
        return;
    }
    file_.insert(file_.end(), samples.begin(), samples.end());
}

Result<std::vector<std::uint8_t>> WavMemorySink::finish()
{
    if (failed()) return health().error();
    // The length fits the cast because append never lets the file pass longest_file_.
    auto header = wav::make_header(std::uint32_t(file_.size()));
    std::copy(header.begin(), header.end(), file_.begin());
    std::vector<std::uint8_t> file = std::move(file_);
    // Makes room for a new header, so the sink can take another file.
    file_.assign(wav::header_size, 0);
    return file;
}

}  // namespace turbotape::encode
