#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

/// A member as the zip's central directory gives it. unzip takes each member's kind and checksum from there, and its
/// name from the member itself.
struct ZipMember {
    enum class Kind { File, Folder, Other };
    std::string name;
    Kind kind = Kind::File; ///< `Other` for a link, a device or a fifo.
    std::uint32_t crc = 0;

    bool isSeal() const;
};

/// The members in the central directory that unzip finds, in its order; none when it finds none, and then it takes
/// every member for a plain file or folder. Nothing when the directory can't be read whole. unzip pairs each member
/// with the next entry of the directory, so a sound zip has one entry for each member that it lists.
std::optional<std::vector<ZipMember>> zipMembers(const std::string& zip);

/// The zip's checksum of these bytes, continued from `crc`, which is that of the bytes before them.
std::uint32_t zipChecksum(std::string_view bytes, std::uint32_t crc = 0);

/// Whether every file of the zip but the seals lies below `rutainstall` with the content that the zip's checksum
/// gives it. Each file is read from the device, and is reached without following a link.
[[nodiscard]] bool checksumsMatch(const std::vector<ZipMember>& members, const std::string& rutainstall);

} // namespace newfirms
