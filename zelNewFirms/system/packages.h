#pragma once

#include <string>
#include <string_view>

namespace newfirms {

/// The plugins of the old image, one package name a line. It travels in the archive.
inline constexpr const char* pluginListFile = "/etc/plugins";

/// Whether this is one of the 25 tuner driver packages, which the tuner manager installs when they are needed.
bool isTunerDriver(std::string_view package);

/// The content of the plugin list file for what "opkg list-installed" printed.
std::string pluginList(std::string_view installed);

} // namespace newfirms
