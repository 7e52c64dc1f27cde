// Where a rendered recording goes: unsigned 8-bit samples, one channel, 44100 per second, in a WAV
// file on a descriptor or in memory. A sink that fails drops every later sample and keeps the first
// failure for its owner to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "turbotape/result.hpp"

namespace turbotape::encode {

class SampleSink {
public:
    virtual ~SampleSink() = default;

    // Appends samples after those already taken; dropped once the sink has failed.
    virtual void append(std::span<const std::uint8_t> samples) = 0;

    // Success while every sample was taken, else the first failure.
    Result<void> health() const;

protected:
    SampleSink() = default;
    SampleSink(const SampleSink&) = default;
    SampleSink& operator=(const SampleSink&) = default;

    bool failed() const { return failure_.has_value(); }
    // Records the first failure; later ones are ignored.
    void fail(ErrorKind kind, std::string detail);

private:
    std::optional<Error> failure_;
};

// The longest WAV file whose 32-bit size fields still hold its length, header included.
constexpr std::uint64_t max_wav_file_length = 0xFFFFFFFFu;

// Appends count samples of silence (the zero line, 128).
void append_silence(SampleSink& sink, std::size_t count);

// The output name for a -o argument: ".wav" is appended unless it already ends in ".wav" or ".WAV".
std::string wav_file_name(const std::string& argument);

// A WAV file on a descriptor that is open for writing and can seek. Samples go out in 64 KiB
// writes from the descriptor's position at construction on (normally 44, behind the room left for
// the header); finish() writes the header last. The descriptor is not owned.
class WavFileSink final : public SampleSink {
public:
    static constexpr std::size_t buffer_size = 64 * 1024;

    explicit WavFileSink(int fd);

    void append(std::span<const std::uint8_t> samples) override;

    // Writes what is buffered, then the 44-byte header for the file's length at offset 0. Without
    // it, what is buffered is never written (an output that is to be removed needs nothing more).
    Result<void> finish();

private:
    bool flush();

    int fd_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t position_ = 0;  // file position at which the buffer's first sample lands
};

// A WAV file built in memory, byte for byte what a WavFileSink writes for the same samples.
class WavMemorySink final : public SampleSink {
public:
    // longest_file, header included, may be set below the format's own limit where memory is
    // scarcer than that (a browser tab).
    explicit WavMemorySink(std::uint64_t longest_file = max_wav_file_length);

    void append(std::span<const std::uint8_t> samples) override;

    // Fills in the header and hands over the whole file; the sink is empty afterwards.
    Result<std::vector<std::uint8_t>> finish();

private:
    std::uint64_t longest_file_;
    std::vector<std::uint8_t> file_;
};

}  // namespace turbotape::encode
