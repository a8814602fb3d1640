#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// Turning the paths to back up into the members of an archive that restores them, whatever links they involve.
namespace newfirms {

/// The place of an entry or a member: absolute, and without "..", "." or a final "/".
std::filesystem::path plainPath(const std::filesystem::path& path);

/// The entry as a plain path, or the link on its way that leads onto a device: that is then all there is to back up.
std::string linkOntoDeviceOr(const std::string& entry);

/// The arguments with which tar, run in the folder `standIns`, stores each of these existing paths once.
///
/// A link stays a link when it will lead to the same thing after the restore: to something else in the archive, or out
/// of the receiver's flash. Any other is stored as what it leads to, under its own path. tar can't be told to follow
/// only some links, so what it must store in a link's place is made below `standIns`. Throws when that fails.
std::vector<std::string> tarMembers(const std::vector<std::string>& paths, const std::string& standIns);

} // namespace newfirms
