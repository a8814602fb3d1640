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

constexpr const char* signature = signatureFile;

/// The folders at this path on every device: a stick need not come back under the name that it had.
std::vector<std::string> onAnyDevice(const std::string& path) {
    std::vector<std::string> folders;
    for (const std::string& mount : mediaFolders()) {
        if (DeviceFolder::open(mount + path))
            folders.push_back(mount + path);
    }
    return folders;
}

/// The folders at `path` on any device, and at the paths that the log of any device names or remembers.
std::vector<std::string> knownFolders(const UpdaterLog& log, const std::string& path) {
    std::set<std::string> paths{path};
    for (const std::string& mount : mediaFolders())
        paths.insert(UpdaterLog(backupFolderOf(mount)).stick().path);
    for (const UpdaterLog::Signed& folder : log.rememberedForce())
        paths.insert(folder.path);
    std::vector<std::string> folders;
    for (const std::string& each : paths)
        std::ranges::copy(onAnyDevice(each), std::back_inserter(folders));
    return folders;
}

/// Those that the updater has signed.
std::vector<std::string> signedFolders(const UpdaterLog& log, const std::string& path) {
    std::vector<std::string> folders = knownFolders(log, path);
    std::erase_if(folders, [](const std::string& folder) { return !ForceMarkers(folder).has(signature); });
    return folders;
}

/// An update of an earlier version wrote no id: its stick is known by the path alone.
bool unsignedStickIsAway(const UpdaterLog& log) {
    return log.armedUnsigned() && onAnyDevice(log.stick().path).empty();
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

std::string foldedName(const std::string& name) {
    return common::lowerAscii(name.substr(0, name.find_last_not_of(". ") + 1));
}

std::optional<std::string> markerFor(const std::string& name) {
    const std::string folded = foldedName(name);
    for (const std::string marker : imageSeals) {
        if (folded == marker)
            return marker;
    }
    return folded == foldedName(signature) ? std::optional<std::string>(signature) : std::nullopt;
}

bool ForceMarkers::has(const char* name) const {
    return opened && opened->holdsFile(name);
}

/// A folder that is reached only through a link isn't flashed from, and so is disarmed already.
bool ForceMarkers::renameToInactive() const {
    if (!opened)
        return true;
    for (const std::string name : {"force", "force.update"}) {
        if (opened->holdsFile(name))
            opened->rename(name, "no" + name);
    }
    return !active() && opened->sync();
}

std::optional<std::string> ForceMarkers::id() const {
    const std::vector<std::string> lines = common::split(opened ? opened->read(signature).value_or("") : "", "\n");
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
    if (released && opened)
        opened->remove(signature);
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
    const auto remove = [&](const char* name) { return opened->remove(name); };
    return !opened || (disarm() && std::ranges::all_of(imageSeals, remove) && opened->sync());
}

bool ForceMarkers::seal(const std::string& name, const std::string& content) const {
    return opened && opened->replace(isActiveName(name) ? "no" + name : name, content);
}

ForceMarkers::Armed ForceMarkers::arm(const std::string& backupFolder, bool withUpdate) const {
    if (!opened || (!active() && !has("noforce") && !withUpdate))
        return Armed::No;
    const UpdaterLog log(backupFolder);
    const UpdaterLog::Stick stick = log.stick();
    if (!archiveIn(backupFolder) || stick.usb + stick.path != folder) {
        disarm();
        return Armed::Refused;
    }
    const std::string id = newId();
    // The signature and its id come first: without them, no later run would take the folder back.
    const bool sound =
        opened->replace(signature, std::string(signature) + '\n' + id + '\n') && log.signForce(id, stick.path);
    const bool renamed = sound && has("noforce") && opened->rename("noforce", "force");
    if (sound && withUpdate && has("noforce.update"))
        opened->rename("noforce.update", "force.update");
    if (!sound || !active() || !opened->sync())
        return disarm() ? Armed::Failed : Armed::Refused;
    log.recordArmed(renamed);
    return Armed::Yes;
}

std::optional<std::string> ForceMarkers::away(const UpdaterLog& log) {
    if (unsignedStickIsAway(log))
        return log.stick().path;
    const std::vector<std::string> folders = signedFolders(log, log.stick().path);
    for (const UpdaterLog::Signed& remembered : log.rememberedForce()) {
        const auto holdsIt = [&](const std::string& folder) { return ForceMarkers(folder).id() == remembered.id; };
        if (std::ranges::none_of(folders, holdsIt))
            return remembered.path;
    }
    return std::nullopt;
}

std::vector<std::string> ForceMarkers::armedFolders(const UpdaterLog& log, const std::string& path) {
    std::vector<std::string> folders = knownFolders(log, path);
    std::erase_if(folders, [](const std::string& folder) { return !ForceMarkers(folder).active(); });
    return folders;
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
    if (const auto folder = away(log))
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
