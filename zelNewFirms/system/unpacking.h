#pragma once

#include "system/log.h"

#include <string>

namespace newfirms {

enum class Unpacked {
    Whole,
    Nothing, ///< The archive is missing or damaged.
    InPart,
    Refused, ///< Its journal can't be written, so nothing was changed.
};

/// Unpacks a backup over "/", so that each member reads the same under its path as it did in the old image. What this
/// image has in a member's way is renamed to NAME.before-restore, and the log says so. Folders that stand already keep
/// their modes and owners: the archive may have been made of a folder of any mode, "./" included.
[[nodiscard]] Unpacked restoreBackup(const std::string& archive, const UpdaterLog& log);

/// Undoes what a restore that was cut short had moved aside or changed beyond its members, and then carries it to its
/// end from its archive, so that each path reads as it did before the restore or as restored, even a file that tar was
/// cut in the middle of. After a restore that ended there is nothing to do. Runs at every start.
void undoCutRestore();

} // namespace newfirms
