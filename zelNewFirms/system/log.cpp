#include "system/log.h"

#include "common/files.h"
#include "common/text.h"
#include "gui/timer.h"
#include "system/devices.h"
#include "system/state.h"

#include <algorithm>
#include <set>

namespace newfirms {
namespace {

constexpr std::string_view usbMark = "USB[";
constexpr std::string_view pathMark = "PATH[";
constexpr std::string_view signedStart = "-> FORCE ID[";
constexpr std::string_view releasedStart = "-> FORCE ID RELEASED[";
constexpr std::string_view armedMark = "\n-> FORCE MODE ENABLED";

} // namespace

std::string UpdaterLog::signedMark(const Signed& folder) {
    return std::string(signedStart) + folder.id + "][" + folder.path + ']';
}

bool UpdaterLog::start(const std::string& summary) const {
    std::string text = dateLine() + "* " + summary + '\n';
    std::set<std::string> ids;
    for (const Signed& folder : rememberedForce()) {
        if (ids.insert(folder.id).second)
            text += signedMark(folder) + '\n';
    }
    return common::replaceFile(file, text);
}

bool UpdaterLog::append(std::string_view text) const {
    return common::appendFile(file, text) && common::syncPath(file);
}

UpdaterLog::Stick UpdaterLog::stick() const {
    const std::string text = common::readFile(file).value_or("");
    // A name may hold brackets itself, so a value ends at the last bracket of its line.
    const auto value = [&](const char* mark) {
        const std::string rest = common::devStrTm(text, mark, "\n");
        return rest.substr(0, rest.rfind(']'));
    };
    return {.usb = value(usbMark.data()), .path = value(pathMark.data())};
}

std::string UpdaterLog::stickMarks(const Stick& stick) {
    return "\n-> " + std::string(usbMark) + stick.usb + "]\n-> " + std::string(pathMark) + stick.path + ']';
}

bool UpdaterLog::recordArmed(bool renamed) const {
    return append((renamed ? "\n-> NOFORCE RENAMED" : "") + std::string(armedMark));
}

bool UpdaterLog::armedUnsigned() const {
    const std::string text = common::readFile(file).value_or("");
    return common::contains(text, armedMark) && !common::contains(text, signedStart);
}

bool UpdaterLog::startLine() const {
    const std::string text = common::readFile(file).value_or("");
    return text.empty() || text.ends_with('\n') || append("\n");
}

bool UpdaterLog::releaseForce(const std::string& id) const {
    return startLine() && appendLine(std::string(releasedStart) + id + ']');
}

std::vector<UpdaterLog::Signed> UpdaterLog::unreleasedForce() const {
    const std::string text = common::readFile(file).value_or("");
    // An earlier version named no folder beside the id: its folder is the log's.
    const std::string logged = stick().path;
    std::vector<Signed> folders;
    for (std::string line : common::split(text, "\n")) {
        // A log that was saved on a computer may end its lines so.
        if (line.ends_with('\r'))
            line.pop_back();
        if (!line.starts_with(signedStart) || !line.ends_with(']'))
            continue;
        const std::string rest = line.substr(signedStart.size());
        const std::size_t end = rest.find(']');
        const std::string after = rest.substr(end + 1);
        folders.push_back(
            {.id = rest.substr(0, end),
             .path = after.size() > 1 && after.starts_with('[') ? after.substr(1, after.size() - 2) : logged});
    }
    std::erase_if(folders, [&](const Signed& folder) {
        return folder.id.empty() || common::contains(text, std::string(releasedStart) + folder.id + ']');
    });
    return folders;
}

std::vector<UpdaterLog::Signed> UpdaterLog::rememberedForce() const {
    std::vector<Signed> folders = unreleasedForce();
    for (const std::string& mount : mediaFolders()) {
        const UpdaterLog other(backupFolderOf(mount));
        if (other.path() != path())
            std::ranges::copy(other.unreleasedForce(), std::back_inserter(folders));
    }
    return folders;
}

std::string UpdaterLog::Stick::folder() const {
    return (usb + path).empty() ? noDevice : common::replaceAll(usb + path, "//", "/");
}

std::string dateLine() {
    return common::formatTime(gui::wallTime(), "%a %b %e %H:%M:%S %Z %Y\n");
}

} // namespace newfirms
