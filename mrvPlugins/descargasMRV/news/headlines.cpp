#include "news/headlines.h"

#include "common/text.h"

#include <utility>

namespace descargas {

std::vector<std::string> newsEntries(std::string_view text) {
    constexpr std::size_t mostEntries = 8;
    std::vector<std::string> entries;
    std::string marker;
    for (const std::string& untrimmed : common::split(text, "\n")) {
        const std::string line = common::trim(untrimmed);
        if (common::charCount(line) <= 5 || common::contains(line, "------"))
            continue;
        if (common::contains(common::firstChars(line, 5), "*"))
            marker = "[*" + common::devStrTm(line, "*", "") + "*] ";
        else
            entries.push_back(std::exchange(marker, "") + line);
        if (entries.size() == mostEntries)
            break;
    }
    return entries;
}

std::chrono::seconds Headline::dwell() const {
    return std::chrono::seconds(common::charCount(text) / 8 + 6);
}

Headline readEntry(const std::string& entry) {
    if (!common::contains(entry, "[*"))
        return {std::nullopt, entry};
    return {common::devStrTm(entry, "[*", "*]"), common::devStrTm(entry, "*] ", "")};
}

} // namespace descargas
