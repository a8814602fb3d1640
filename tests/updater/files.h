#pragma once

#include "common/files.h"

#include <filesystem>
#include <gmock/gmock.h>

/// Writes a file of the box that the test runs in, making the folders on the way.
inline void put(const std::filesystem::path& path, std::string_view content = "x") {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(common::writeFile(path, content)) << path;
}
