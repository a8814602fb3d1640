#pragma once

#include "devices.h"

/// The shell commands that change a row's driver.
namespace usbdevices {

/// Loads each package's kernel module; for a driver that isn't installed, it refreshes the feeds and installs each
/// package first. All are to be run, and if any fails, so has the whole, except for the load of a firmware or helper
/// package, which may have no module.
std::vector<std::string> setUpCommands(const DeviceListRow& row);

/// Removes the row's packages, and those of their dependencies that are the image's, except for the `needed` ones and
/// all that the packages which stay `installed` need. Nothing when that leaves none of the row's packages.
std::optional<std::string> removeCommand(const DeviceListRow& row, const Packages& needed,
                                         const InstalledPackages& installed);

} // namespace usbdevices
