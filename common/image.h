#pragma once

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

} // namespace common
