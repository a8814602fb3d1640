#include "system/log.h"

#include "common/files.h"
#include "common/text.h"
#include "gui/timer.h"
#include "system/state.h"

namespace newfirms {

bool UpdaterLog::start() const {
    return common::writeFile(file, dateLine());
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
    return {.usb = value("USB["), .path = value("PATH[")};
}

bool UpdaterLog::startLine() const {
    const std::string text = common::readFile(file).value_or("");
    return text.empty() || text.ends_with('\n') || append("\n");
}

bool UpdaterLog::releaseForce(const std::string& id) const {
    return startLine() && appendLine("-> FORCE ID RELEASED[" + id + ']');
}

std::vector<std::string> UpdaterLog::unreleasedForceIds() const {
    const std::string text = common::readFile(file).value_or("");
    std::vector<std::string> ids;
    for (const std::string& line : common::split(text, "\n")) {
        if (line.starts_with("-> FORCE ID[") && line.ends_with(']'))
            ids.push_back(common::devStrTm(line, "[", "]"));
    }
    std::erase_if(ids,
                  [&](const std::string& id) { return common::contains(text, "-> FORCE ID RELEASED[" + id + ']'); });
    return ids;
}

std::string UpdaterLog::Stick::folder() const {
    return (usb + path).empty() ? noDevice : common::replaceAll(usb + path, "//", "/");
}

std::string dateLine() {
    return common::formatTime(gui::wallTime(), "%a %b %e %H:%M:%S %Z %Y\n");
}

} // namespace newfirms
