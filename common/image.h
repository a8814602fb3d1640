#pragma once

#include "common/process.h"
#include "common/text.h"
#include "gui/system.h"

#include <stdexcept>

namespace common {

/// The running image's version and build, such as "7.3.001"; nothing when the image doesn't say.
inline std::optional<std::string> imageVersion() {
    try {
        return gui::getImageVersion() + '.' + gui::getImageBuild();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The names of the installed packages, in the package manager's order.
inline std::vector<std::string> installedPackages() {
    std::vector<std::string> names;
    for (const std::string& line : split(run({"opkg", "list-installed"}).output, "\n")) {
        if (const auto words = splitWords(line); !words.empty())
            names.push_back(words.front());
    }
    return names;
}

} // namespace common
