#pragma once

#include "box/box.h"

#include <iosfwd>

/// The three ways to run a box. Each gives the program's exit status.
namespace box {

/// Carries out one command a line, as it arrives, and writes what it prints to standard output.
int runScript(const Folder& folder, const BootOptions& options, std::istream& script);

/// Connects to the display, as `runWindow` needs. False when there is none on which a window would be seen.
bool openDisplay();

/// Shows the box in a window until that is closed, and boots it again whenever it reboots or restarts.
int runWindow(const Folder& folder, BootOptions options);

/// Opens each plugin once and leaves a screenshot of it in `pictures`.
int runTour(const Folder& folder, BootOptions options, const std::filesystem::path& pictures);

} // namespace box
