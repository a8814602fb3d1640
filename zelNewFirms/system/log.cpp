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

std::string UpdaterLog::Stick::folder() const {
    return (usb + path).empty() ? noDevice : common::replaceAll(usb + path, "//", "/");
}

std::string dateLine() {
    return common::formatTime(gui::wallTime(), "%a %b %e %H:%M:%S %Z %Y\n");
}

} // namespace newfirms
