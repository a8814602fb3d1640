#pragma once

#include "box/box.h"

#include <iosfwd>
#include <optional>
#include <string>

/// The three ways to run a box. Each gives the program's exit status.
namespace box {

/// Carries out one command a line, as it arrives, and writes what it prints to standard output.
int runScript(const Folder& folder, const BootOptions& options, std::istream& script);

/// Connects to the display, as `runWindow` needs. When there is none on which a window would be seen, it says why, as
/// the start of a sentence: none is named, or which can't be reached and what the system said.
std::optional<std::string> openDisplay();

/// Shows the box in a window until that is closed, and boots it again whenever it reboots or restarts.
int runWindow(const Folder& folder, BootOptions options);

/// Says why there is no window, opens each plugin once and leaves a screenshot of it in `pictures`.
int runTour(const Folder& folder, BootOptions options, const std::filesystem::path& pictures,
            const std::string& noWindow);

} // namespace box
