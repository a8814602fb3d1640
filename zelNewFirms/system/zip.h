#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

/// Reading an image zip, and checking what unzip made of it.
namespace newfirms {

/// Names the first file that didn't match in the last failed check.
inline constexpr const char* zipMismatchFile = "/tmp/zelnewfirms_errzip.log";

/// An image zip, opened once, so that every check and unzip read the very file that was checked: `path` leads to this
/// open file through the updater's own descriptor, whatever the zip's name leads to later. A zip that is written over
/// in place is told by `unchanged`.
class OpenedZip {
public:
    /// Nothing when there is no plain file at `zip`.
    static std::optional<OpenedZip> open(const std::string& zip);
    OpenedZip(OpenedZip&& other) noexcept;
    OpenedZip& operator=(OpenedZip&&) = delete;
    ~OpenedZip();

    /// The path by which another program of the receiver reads this open file.
    const std::string& path() const { return through; }
    int descriptor() const { return fd; }
    std::int64_t size() const { return opened.st_size; }
    /// Whether it is the same file as when it was opened, with the same size and time.
    bool unchanged() const;

private:
    OpenedZip(int fd, const struct stat& status);

    int fd;
    struct stat opened;
    std::string through;
};

struct ZipEntry {
    std::int64_t size = 0;
    std::string folder; ///< Inside the zip: ends in "/", or is empty at the top level.
    std::string name;   ///< Empty for a folder of the zip's own.

    /// Whether a stick takes its name for one of the `imageSeals`.
    bool isSeal() const;
};

/// The files and folders in a zip, in its order and under the names that unzip gives them; none when it can't be
/// listed. `ruta` is the zip's path, or an `OpenedZip`'s.
std::vector<ZipEntry> devzip(const std::string& ruta);

/// Whether every file of the zip that isn't empty lies below `rutainstall`, at its own path and with its size. The
/// seals aren't looked for, since they follow this check, nor the paths `kept`, which weren't unpacked.
[[nodiscard]] bool verificaDes(const std::string& archivo, const std::string& rutainstall,
                               const std::set<std::string>& kept = {});

/// A member as the updater reads it: from the zip's central directory, each entry checked against the member's own
/// header, which is where unzip takes the name, the packing and the sizes from. unzip takes the kind from the
/// directory.
struct ZipMember {
    enum class Kind { File, Folder, Other };
    std::string name;       ///< Where unzip writes it, below the folder that it unpacks into. A folder's ends in "/".
    Kind kind = Kind::File; ///< `Other` for a link, a device or a fifo.
    std::int64_t size = 0;  ///< Unpacked.
    std::uint32_t crc = 0;

    /// The folders on the way, ending in "/"; empty at the zip's top level. A folder's is the folder itself.
    std::string folder() const { return name.substr(0, name.rfind('/') + 1); }
    /// The name below that; empty for a folder.
    std::string baseName() const { return name.substr(name.rfind('/') + 1); }
    /// Whether a stick takes its name for one of the `imageSeals`.
    bool isSeal() const;
};

/// The zip as the updater reads it. Only a zip that every reader reads alike has members: its last end record ends it,
/// just after a directory that holds as many entries as it says; entries that match their members' own headers, and
/// names without a control character, without "..", not absolute and not twice.
struct ZipReading {
    std::vector<ZipMember> members;
    bool whole = false; ///< The zip has an end record: it isn't cut short.
    std::string doubt;  ///< Why unzip could read it otherwise than `members` say; empty when it can't.

    bool sound() const { return whole && doubt.empty(); }
};
ZipReading readZip(const OpenedZip& zip);

/// Where a member's name, or a folder below the stick, is written: without ".", doubled or final "/".
std::string zipPlace(const std::string& name);

/// The zip's checksum of these bytes, continued from `crc`, which is that of the bytes before them.
std::uint32_t zipChecksum(std::string_view bytes, std::uint32_t crc = 0);

/// Whether every file of the zip but the seals and the paths `kept` lies below `rutainstall` with the content that the
/// zip's checksum gives it. Each file is read from the device, and is reached without following a link.
[[nodiscard]] bool checksumsMatch(const std::vector<ZipMember>& members, const std::string& rutainstall,
                                  const std::set<std::string>& kept);

} // namespace newfirms
