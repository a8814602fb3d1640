#pragma once

#include <string>
#include <vector>

/// What goes into the backup. An entry is a file, a folder, or a pattern with "*".
namespace newfirms {

/// Holds what the backup command needs while it runs.
inline constexpr const char* backupScratchFolder = "/tmp/zelnewfirms_backup/";

/// The tar command that writes what the backup options select into `archivo`. It names only paths that exist, each
/// once, so any status but 0 means a failed backup; `tarMembers` says what becomes of links. Writes the plugin list
/// file, and throws when it can't; records all entries in /tmp/rutascopiar. The caller provides an empty
/// `backupScratchFolder`.
std::string procesacopia(const std::string& archivo);

/// The plugin and skin folders that the user added to the image.
std::vector<std::string> devcarpetas();

/// An entry as one shell word whose asterisks still expand.
std::string slash(const std::string& laruta);

} // namespace newfirms
