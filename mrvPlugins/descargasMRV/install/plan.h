#pragma once

#include "catalogue/item.h"
#include "common/files.h"
#include "common/unpacking.h"

#include <optional>

namespace descargas {

/// The categories whose archives aren't unpacked into "/".
namespace category {
inline constexpr const char* bootPictures = "6";
inline constexpr const char* spinners = "9";
inline constexpr const char* picons = "15";
} // namespace category

/// The command and the output of the last install.
inline constexpr const char* installLog = "/tmp/dwn_install_Talvoro.log";

/// Where an install that unpacks writes down what it changes: see `common::Unpacking`.
inline constexpr const char* installJournal = common::installJournal;

/// Where an archive keeps its post-install script.
inline constexpr const char* scriptInArchive = "tmp/post_install_Talvoro.sh";

/// Where a file from the server lands: directly under /tmp/. Nothing for a name that isn't one plain file name.
std::optional<std::string> downloadPath(const std::string& name);

/// How large the download of an entry that is listed at `listed` bytes may grow on a file system with `room`: twice
/// that and 1 MiB more, or any size for an entry listed without one; but never so large that less than a tenth of the
/// file system, or less than 16 MiB, stays free.
std::uint64_t downloadBound(std::int64_t listed, const common::Room& room);

/// The files and commands that install one entry. They are all empty when its file name can't be used.
struct InstallPlan {
    ListadoItem entry{};
    std::string download{}; ///< Where the file lands.
    /// Where the install command reads it: the same place, unless the log or the script needs that one.
    std::string source{};
    std::string target{};                ///< The folder that an archive is unpacked into, ending in "/".
    std::string rutapost{};              ///< Where the post-install script appears, if there is one.
    std::vector<std::string> comando1{}; ///< Downloads the file, within the bound that the room in /tmp/ leaves now.
    std::vector<std::string> comando2{}; ///< Unpacks it, or installs it as a package.
    /// For an archive: has the tar that unpacks it read it through, with the same options, and change nothing.
    std::vector<std::string> readThrough{};
};

/// `piconFolder` is where the entry goes if it is a picon set.
InstallPlan planInstall(const ListadoItem& entry, const std::string& piconFolder = {});

} // namespace descargas
