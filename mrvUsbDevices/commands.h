#pragma once

#include "devices.h"

/// The shell commands that change a row's driver.
namespace usbdevices {

/// Refreshes the feeds, then installs and loads each package.
std::string installCommand(const DeviceListRow& row);

/// Loads each package's kernel module.
std::string loadCommand(const DeviceListRow& row);

/// Removes the row's packages, and those of their dependencies that are the image's and that no other row needs.
std::string removeCommand(const DeviceListRow& row, const std::vector<DeviceListRow>& list);

} // namespace usbdevices
