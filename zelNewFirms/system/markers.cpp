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

/// What the logs of `log`'s device and of every other remember as signed and not yet released.
std::vector<UpdaterLog::Signed> remembered(const UpdaterLog& log) {
    std::vector<UpdaterLog::Signed> folders = log.unreleasedForce();
    for (const std::string& mount : mediaFolders()) {
        const UpdaterLog other(backupFolderOf(mount));
        if (other.path() != log.path())
            std::ranges::copy(other.unreleasedForce(), std::back_inserter(folders));
    }
    return folders;
}

/// The folders that the updater has signed, at `path` or at one that the log of any device names or remembers.
std::vector<std::string> signedFolders(const UpdaterLog& log, const std::string& path) {
    std::set<std::string> paths{path};
    for (const std::string& mount : mediaFolders())
        paths.insert(UpdaterLog(backupFolderOf(mount)).stick().path);
    for (const UpdaterLog::Signed& folder : remembered(log))
        paths.insert(folder.path);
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
    // The file may have been saved on a computer, with other line ends.
    const std::string id = lines.size() > 1 ? common::trim(lines[1]) : "";
    return id.empty() ? std::nullopt : std::optional(id);
}

bool ForceMarkers::disarm() const {
    if (!renameToInactive())
        return false;
    // A log that names the id and can't say that it is released keeps the signature, by which it finds the folder.
    bool released = true;
    if (const auto signedWith = id()) {
        for (const std::string& mount : mediaFolders()) {
            const UpdaterLog log(backupFolderOf(mount));
            const auto isIt = [&](const UpdaterLog::Signed& folder) { return folder.id == *signedWith; };
            if (std::ranges::any_of(log.unreleasedForce(), isIt))
                released = log.releaseForce(*signedWith) && released;
        }
    }
    if (released)
        common::removeFile(pathOf(signature));
    return true;
}

std::optional<std::string> ForceMarkers::takeBack(const UpdaterLog& log, const std::string& modelFolder) {
    std::optional<std::string> stuck;
    for (const std::string& each : signedFolders(log, modelFolder)) {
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
                       common::syncPath(pathOf(signature)) && log.signForce(id, stick.path);
    const bool renamed = sound && common::renameFile(pathOf("noforce"), pathOf("force"));
    if (sound && withUpdate)
        common::renameFile(pathOf("noforce.update"), pathOf("force.update"));
    if (!sound || !active() || !common::syncPath(folder))
        return disarm() ? Armed::No : Armed::Refused;
    log.append((renamed ? "\n-> NOFORCE RENAMED" : "") + std::string(armedMark));
    return Armed::Yes;
}

std::optional<std::string> ForceMarkers::away(const UpdaterLog& log) {
    const std::vector<std::string> folders = signedFolders(log, log.stick().path);
    for (const UpdaterLog::Signed& remembered : remembered(log)) {
        const auto holdsIt = [&](const std::string& folder) { return ForceMarkers(folder).id() == remembered.id; };
        if (std::ranges::none_of(folders, holdsIt))
            return remembered.path;
    }
    return std::nullopt;
}

std::optional<ForceMarkers::Unsettled> ForceMarkers::turnBack(const UpdaterLog& log, std::string& marks) {
    std::vector<std::string> folders = signedFolders(log, log.stick().path);
    folders.push_back(log.stick().folder());
    std::optional<Unsettled> unsettled;
    for (const std::string& each : folders) {
        const ForceMarkers markers(each);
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
    if (unsettled)
        return unsettled;
    if (const auto folder = unsignedStickIsAway(log) ? std::optional(log.stick().path) : away(log))
        unsettled = Unsettled{.folder = *folder, .away = true};
    return unsettled;
}

std::string stuckWarning(const std::string& folder) {
    return _("The USB stick can't be changed. Remove it now, or the image will be flashed again") + ": " + folder;
}

std::string awayWarning() {
    return _("A USB stick that was set to flash an image isn't plugged in. It is still set to flash, so the receiver "
             "will be flashed again whenever it starts with that stick.");
}

std::string awayAdvice(const std::string& imageFolder, const char* advice) {
    return common::replaceAll(_(advice), "%s", imageFolder);
}

} // namespace newfirms
