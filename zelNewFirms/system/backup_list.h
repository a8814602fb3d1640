#pragma once

#include <string>
#include <vector>

/// What goes into the backup. An entry is a file, a folder, or a pattern with "*".
namespace newfirms {

/// The tar command that writes what the backup options select into `archivo`. It names only paths that exist, each
/// once, so any status but 0 means a failed backup. Writes the plugin list file, and throws when it can't; records all
/// entries in /tmp/rutascopiar.
std::string procesacopia(const std::string& archivo);

/// The plugin and skin folders that the user added to the image.
std::vector<std::string> devcarpetas();

/// An entry as one shell word whose asterisks still expand.
std::string slash(const std::string& laruta);

} // namespace newfirms
