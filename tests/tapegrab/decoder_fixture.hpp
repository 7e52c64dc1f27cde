// Shared set-up of the decoder unit tests: a recording in a scratch file open as ingresso.
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_program.hpp"
#include "tapegrab/globals.hpp"
#include "tapegrab/recording_input.hpp"

namespace decoder_test {

// Opens bytes as ingresso from offset with an empty buffer and the run flags at their start values.
class RecordingFixture : public ::testing::Test {
protected:
    void open_recording(const std::string& bytes, off_t offset = 0)
    {
        close_recording();
        test_support::write_file(dir_ / "recording", bytes);
        tapegrab::ingresso = ::open((dir_ / "recording").c_str(), O_RDONLY);
        ASSERT_GE(tapegrab::ingresso, 0);
        ASSERT_EQ(::lseek(tapegrab::ingresso, offset, SEEK_SET), offset);
        tapegrab::init_buffering();
        tapegrab::end_of_file = 0;
        tapegrab::writing = 0;
        tapegrab::inverted_waveform = 0;
    }
    void close_recording()
    {
        if (tapegrab::ingresso >= 0) ::close(tapegrab::ingresso);
        tapegrab::ingresso = -1;
    }
    void TearDown() override
    {
        close_recording();
        tapegrab::end_of_file = 0;
        tapegrab::writing = 0;
        tapegrab::inverted_waveform = 0;
    }

    test_support::TempDir dir_;
};

}  // namespace decoder_test
