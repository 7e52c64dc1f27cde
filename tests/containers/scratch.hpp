// A scratch folder that is also the current directory while a test runs.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "run_program.hpp"

namespace containers_test {

// The output functions create files relative to the current directory, so each test works in
// a fresh folder of its own.
class InScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    const std::filesystem::path& dir() const { return scratch_.path(); }

private:
    test_support::TempDir scratch_;
    std::filesystem::path previous_;
};

}  // namespace containers_test
