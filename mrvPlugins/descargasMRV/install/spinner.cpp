#include "install/spinner.h"

#include "common/files.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace descargas {
namespace {

// Beside the spinner's folder, so that renaming is all it takes. After a power cut the name tells what the spinner's
// own folder holds: the rest of the old pictures, new ones that may be incomplete, or all the new ones.
constexpr const char* movingFolder = "/usr/share/enigma2/skin_default/spinner.moving/";
constexpr const char* backupFolder = "/usr/share/enigma2/skin_default/spinner.previous/";
constexpr const char* discardedFolder = "/usr/share/enigma2/skin_default/spinner.discarded/";

std::vector<std::string> picturesIn(const std::string& folder) {
    std::vector<std::string> names = common::listFolder(folder);
    std::erase_if(
        names, [&](const std::string& name) { return !name.starts_with("wait") || common::isFolder(folder + name); });
    return names;
}

void removePictures(const std::string& folder) {
    for (const std::string& name : picturesIn(folder))
        common::removeFile(folder + name);
}

bool movePictures(const std::string& from, const std::string& to) {
    const std::vector<std::string> names = picturesIn(from);
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& name) { return common::renameFile(from + name, to + name); });
}

} // namespace

SpinnerBackup::SpinnerBackup() {
    recover();
    setAside = mkdir(movingFolder, ACCESSPERMS) == 0 && movePictures(spinnerFolder, movingFolder) &&
               common::renameFile(movingFolder, backupFolder);
    if (!setAside)
        recover();
}

SpinnerBackup::~SpinnerBackup() {
    if (setAside)
        recover();
}

void SpinnerBackup::discard() {
    setAside = false;
    // Renamed first: a backup that is half deleted must never be recovered.
    removePictures(discardedFolder);
    const char* folder = common::renameFile(backupFolder, discardedFolder) ? discardedFolder : backupFolder;
    removePictures(folder);
    rmdir(folder);
}

void SpinnerBackup::recover() {
    if (common::isFolder(backupFolder)) {
        removePictures(spinnerFolder);
        common::syncPath(spinnerFolder);
        common::renameFile(backupFolder, movingFolder);
    }
    if (movePictures(movingFolder, spinnerFolder))
        rmdir(movingFolder);
}

} // namespace descargas
