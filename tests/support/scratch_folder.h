// A unit test that works in a temporary folder of its own, made before the
// test and removed after it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

class ScratchFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        static int tests = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("norvex-unit-test-" + std::to_string(static_cast<long>(getpid())) + "-" +
                   std::to_string(++tests));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The UTF-8 name of a file in the test's folder.
    std::string at(const char *name) const {
        auto text = (folder_ / "").u8string() + reinterpret_cast<const char8_t *>(name);
        return std::string(text.begin(), text.end());
    }

    std::filesystem::path folder_;
};
