#pragma once

#include "common/unpacking.h"
#include "system/log.h"

#include <optional>
#include <string>

namespace newfirms {

enum class Unpacked {
    Whole,
    Nothing, ///< The archive is missing or damaged.
    Undone,  ///< It failed, and each path reads as before.
    InPart,  ///< It failed, and what couldn't be put back yet is put back at the next start.
    Refused, ///< It couldn't begin, for a reason that `UnpackingError` gives, so nothing was changed.
};

/// Unpacks a backup over "/" as one `common::Unpacking`, so that each member reads the same under its path as it did
/// in the old image, or, when that fails, each path as before. What this image has in a member's way is renamed to
/// NAME.before-restore, and the log says so. Folders that stand already keep their modes and owners: the archive may
/// have been made of a folder of any mode, "./" included. When it is refused, `why` is given the reason.
[[nodiscard]] Unpacked restoreBackup(const std::string& archive, const UpdaterLog& log,
                                     std::optional<common::UnpackingError>* why = nullptr);

/// Puts back what a restore that was cut short had changed, so that each path reads as it did before, and then, where
/// its archive can be read, carries it to its end. After a restore that ended there is nothing to do. Runs at every
/// start. True when a restore was put back and not carried to its end: the image then reads as before it.
bool undoCutRestore();

/// A restore that began and that neither the wizard has run to its end nor the user has left: whatever a cut left of
/// it, and however many starts pass without its devices, it is still to be finished.
struct WaitingRestore {
    std::string archive;  ///< As it was found when the restore began: its device may be mounted elsewhere now.
    bool putBack = false; ///< It was put back at this start, and not carried to its end.
};
/// Settles a restore that was cut short (`undoCutRestore`), and gives the one that waits, if any.
std::optional<WaitingRestore> settleRestore();
/// Writes down in the flash, and syncs, that a restore of `archive` begins. Comes before it changes anything.
[[nodiscard]] bool rememberRestore(const std::string& archive);
/// The restore has run, or the user has left it.
void forgetRestore();
/// Whether a restore that was cut short can't be put back yet, since a device that it changed is away.
bool cutRestoreWaits();

} // namespace newfirms
