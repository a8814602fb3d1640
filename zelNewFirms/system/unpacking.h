#pragma once

#include "system/log.h"

#include <string>

namespace newfirms {

enum class Unpacked {
    Whole,
    Nothing, ///< The archive is missing or damaged.
    InPart,
};

/// Unpacks a backup over "/", so that each member reads the same under its path as it did in the old image. What this
/// image has in a member's way is renamed to NAME.before-restore, and the log says so.
[[nodiscard]] Unpacked restoreBackup(const std::string& archive, const UpdaterLog& log);

} // namespace newfirms
