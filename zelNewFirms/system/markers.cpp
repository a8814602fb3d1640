#include "system/markers.h"

#include "common/files.h"
#include "common/text.h"
#include "system/devices.h"
#include "system/state.h"

#include <algorithm>
#include <iomanip>
#include <random>
#include <set>
#include <sstream>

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

/// An update of an earlier version wrote no id: its stick is known by the path alone.
bool unsignedStickIsAway(const UpdaterLog& log) {
    const std::string text = common::readFile(log.path()).value_or("");
    return common::contains(text, armedMark) && !common::contains(text, "-> FORCE ID[") &&
           onAnyDevice(log.stick().path).empty();
}

std::string newId() {
    std::random_device random;
    std::ostringstream id;
    id << std::hex << std::setfill('0');
    for (int part = 0; part < 4; ++part)
        id << std::setw(8) << random();
    return id.str();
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

std::optional<std::string> ForceMarkers::id() const {
    const std::vector<std::string> lines = common::split(common::readFile(pathOf(signature)).value_or(""), "\n");
    return lines.size() > 1 && !lines[1].empty() ? std::optional(lines[1]) : std::nullopt;
}

bool ForceMarkers::disarm() const {
    if (!renameToInactive())
        return false;
    // A log that names the id and can't say that it is released keeps the signature, by which it finds the folder.
    bool released = true;
    if (const auto signedWith = id()) {
        for (const std::string& mount : mediaFolders()) {
            const UpdaterLog log(backupFolderOf(mount));
            if (std::ranges::count(log.unreleasedForceIds(), *signedWith) > 0)
                released = log.releaseForce(*signedWith) && released;
        }
    }
    if (released)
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

ForceMarkers::Armed ForceMarkers::arm(const std::string& backupFolder, bool withUpdate) const {
    if (!active() && !has("noforce") && !withUpdate)
        return Armed::No;
    const UpdaterLog log(backupFolder);
    const UpdaterLog::Stick stick = log.stick();
    if (!archiveIn(backupFolder) || stick.usb + stick.path != folder) {
        disarm();
        return Armed::Refused;
    }
    const std::string id = newId();
    // The signature and its id come first: without them, no later run would take the folder back.
    const bool sound = common::writeFile(pathOf(signature), std::string(signature) + '\n' + id + '\n') &&
                       common::syncPath(pathOf(signature)) && log.signForce(id);
    const bool renamed = sound && common::renameFile(pathOf("noforce"), pathOf("force"));
    if (sound && withUpdate)
        common::renameFile(pathOf("noforce.update"), pathOf("force.update"));
    if (!sound || !active() || !common::syncPath(folder))
        return disarm() ? Armed::No : Armed::Refused;
    log.append((renamed ? "\n-> NOFORCE RENAMED" : "") + std::string(armedMark));
    return Armed::Yes;
}

std::optional<ForceMarkers::Unsettled> ForceMarkers::turnBack(const UpdaterLog& log, std::string& marks) {
    const UpdaterLog::Stick stick = log.stick();
    std::vector<std::string> unreached = log.unreleasedForceIds();
    std::vector<std::string> folders = signedFolders(stick.path);
    folders.push_back(stick.folder());
    std::optional<Unsettled> unsettled;
    for (const std::string& each : folders) {
        const ForceMarkers markers(each);
        if (const auto signedWith = markers.id())
            std::erase(unreached, *signedWith);
        const bool ours = markers.has("force") && markers.has(signature);
        const bool others = ours ? markers.has("force.update") : markers.active();
        if (!(ours ? markers.disarm() : markers.renameToInactive())) {
            unsettled = Unsettled{.folder = each, .away = false};
            continue;
        }
        if (ours)
            marks += "\n-> NOFORCE RESTORED";
        if (others)
            marks += "\n-> FORCE RENAMED TO NOFORCE";
    }
    if (!unsettled && (!unreached.empty() || unsignedStickIsAway(log)))
        unsettled = Unsettled{.folder = stick.path, .away = true};
    return unsettled;
}

std::string stuckWarning(const std::string& folder) {
    return _("The USB stick can't be changed. Remove it now, or the image will be flashed again") + ": " + folder;
}

std::string awayWarning(const std::string& imageFolder) {
    return common::replaceAll(
        _("The USB stick that flashed this image isn't plugged in. It is still set to flash, so the receiver will be "
          "flashed again whenever it starts with that stick.\nPlug it in now and choose yes. Or, before you plug it in "
          "again, delete the file \"force\" in its folder %s on a computer."),
        "%s", imageFolder);
}

} // namespace newfirms
