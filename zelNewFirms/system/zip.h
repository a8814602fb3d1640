#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Checking an unpacked image zip against its listing.
namespace newfirms {

/// Names the first file that didn't match in the last failed check.
inline constexpr const char* zipMismatchFile = "/tmp/zelnewfirms_errzip.log";

struct ZipEntry {
    std::int64_t size = 0;
    std::string folder; ///< Inside the zip: ends in "/", or is empty at the top level.
    std::string name;   ///< Empty for a folder of the zip's own.

    /// Whether this is one of the `imageSeals`.
    bool isSeal() const;
};

/// The files and folders in a zip, in its order and under the names that unzip gives them; none when it can't be
/// listed.
std::vector<ZipEntry> devzip(const std::string& ruta);

/// Whether every file of the zip that isn't empty lies below `rutainstall`, at its own path and with its size.
/// The seals aren't looked for: they follow this check.
[[nodiscard]] bool verificaDes(const std::string& archivo, const std::string& rutainstall);

} // namespace newfirms
