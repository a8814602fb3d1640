#pragma once

#include <string>

/// The backup archive: a tar file, compressed with gzip, of paths below "/".
namespace newfirms {

/// What tar printed during the last backup, and why that backup failed if it did.
inline constexpr const char* backupOutputFile = "/tmp/zelnewfirm.log";

/// Backs up what the backup options select. The new archive takes the name `archive` only once it is on the device
/// and has been read back whole; the previous one then becomes `archive` + ".old". After a failure both earlier
/// archives are as they were and nothing else is left on the device.
[[nodiscard]] bool buildBackup(const std::string& archive);

} // namespace newfirms
