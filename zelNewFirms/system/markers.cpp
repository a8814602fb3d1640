#include "system/markers.h"

#include "common/files.h"
#include "common/text.h"
#include "system/devices.h"
#include "system/state.h"

#include <algorithm>
#include <set>

namespace newfirms {
namespace {

constexpr const char* signature = "Talvoroforce";
constexpr const char* armedMark = "\n-> FORCE MODE ENABLED";

/// The folders at this path on every device: a stick need not come back under the name that it had.
std::vector<std::string> onAnyDevice(const std::string& path) {
    std::vector<std::string> folders;
    for (const std::string& mount : mediaFolders()) {
        if (common::isFolder(mount + path))
            folders.push_back(mount + path);
    }
    return folders;
}

/// The folders that the updater has signed, at `path` or at one that the log of any device names.
std::vector<std::string> signedFolders(const std::string& path) {
    std::set<std::string> paths{path};
    for (const std::string& mount : mediaFolders())
        paths.insert(UpdaterLog(backupFolderOf(mount)).stick().path);
    std::vector<std::string> folders;
    for (const std::string& each : paths) {
        for (const std::string& folder : onAnyDevice(each)) {
            if (common::fileExists(folder + '/' + signature))
                folders.push_back(folder);
        }
    }
    return folders;
}

/// A stick that was taken out armed flashes when it is plugged in again.
bool armedStickIsAway(const UpdaterLog& log) {
    return common::contains(common::readFile(log.path()).value_or(""), armedMark) &&
           onAnyDevice(log.stick().path).empty();
}

} // namespace

bool ForceMarkers::has(const char* name) const {
    return common::fileExists(pathOf(name));
}

bool ForceMarkers::renameToInactive() const {
    if (!common::isFolder(folder))
        return true;
    common::renameFile(pathOf("force"), pathOf("noforce"));
    common::renameFile(pathOf("force.update"), pathOf("noforce.update"));
    return !active() && common::syncPath(folder);
}

bool ForceMarkers::disarm() const {
    if (!renameToInactive())
        return false;
    common::removeFile(pathOf(signature));
    return true;
}

std::optional<std::string> ForceMarkers::takeBack(const std::string& modelFolder) {
    std::optional<std::string> stuck;
    for (const std::string& each : signedFolders(modelFolder)) {
        if (!ForceMarkers(each).disarm())
            stuck = each;
    }
    return stuck;
}

bool ForceMarkers::unseal() const {
    const auto remove = [this](const char* name) { return common::removeFile(pathOf(name)); };
    return !common::isFolder(folder) ||
           (disarm() && std::ranges::all_of(imageSeals, remove) && common::syncPath(folder));
}

bool ForceMarkers::seal(const std::string& name, const std::string& content) const {
    return common::replaceFile(pathOf(isActiveName(name) ? "no" + name : name), content) && common::syncPath(folder);
}

bool ForceMarkers::arm(const std::string& backupFolder, bool withUpdate) const {
    if (!active() && !has("noforce") && !withUpdate)
        return false;
    const UpdaterLog log(backupFolder);
    const UpdaterLog::Stick stick = log.stick();
    // The signature comes first: without it, no later run would take the folder back.
    bool sound = archiveIn(backupFolder) && stick.usb + stick.path == folder &&
                 common::writeFile(pathOf(signature), std::string(signature) + '\n') &&
                 common::syncPath(pathOf(signature));
    const bool renamed = sound && common::renameFile(pathOf("noforce"), pathOf("force"));
    if (sound && withUpdate)
        common::renameFile(pathOf("noforce.update"), pathOf("force.update"));
    sound = sound && active() && common::syncPath(folder);
    if (!sound)
        disarm();
    if (!active())
        return false;
    log.append((renamed ? "\n-> NOFORCE RENAMED" : "") + std::string(armedMark));
    return true;
}

std::optional<std::string> ForceMarkers::turnBack(const UpdaterLog& log, std::string& marks) {
    const UpdaterLog::Stick stick = log.stick();
    std::vector<std::string> folders = signedFolders(stick.path);
    folders.push_back(stick.folder());
    std::optional<std::string> stuck;
    for (const std::string& each : folders) {
        const ForceMarkers markers(each);
        const bool ours = markers.has("force") && markers.has(signature);
        const bool others = ours ? markers.has("force.update") : markers.active();
        if (!(ours ? markers.disarm() : markers.renameToInactive())) {
            stuck = each;
            continue;
        }
        if (ours)
            marks += "\n-> NOFORCE RESTORED";
        if (others)
            marks += "\n-> FORCE RENAMED TO NOFORCE";
    }
    return stuck;
}

bool ForceMarkers::retire(const std::string& archive, const std::string& newName, const UpdaterLog& log,
                          std::string& marks) {
    return !turnBack(log, marks) && !armedStickIsAway(log) && common::renameFile(archive, newName);
}

std::string stuckWarning(const std::string& folder) {
    return _("The USB stick can't be changed. Remove it now, or the image will be flashed again") + ": " + folder;
}

} // namespace newfirms
