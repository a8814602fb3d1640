/*
 * Edits the text of an old image's settings so that the new image can use it, and reads the disk
 * only to judge the skins. scan() gathers what the active lines ask for; repairedSettings() then
 * replaces pieces of the whole text, so that everything else keeps its bytes and line breaks.
 * Settings that no longer fit are commented out, not deleted. withFirstRun() and
 * pluginSkinSettings() each work on such a text by themselves.
 */
#include "restore/settings_repair.h"

#include "common/files.h"
#include "common/text.h"
#include "system/state.h"

#include <algorithm>

namespace newfirms {
namespace {

using common::contains;
using common::replaceAll;

constexpr std::string_view primarySkinKey = "config.skin.primary_skin";
constexpr std::string_view displaySkinKey = "config.skin.display_skin";

/// The lines that aren't comments, without their line breaks.
std::vector<std::string> activeLines(std::string_view settings) {
    auto lines = common::split(replaceAll(settings, "\r\n", "\n"), "\n");
    std::erase_if(lines, [](const std::string& line) { return line.starts_with('#'); });
    return lines;
}

void endLastLine(std::string& settings) {
    if (!settings.empty() && !settings.ends_with('\n'))
        settings += '\n';
}

/// What the old image's settings ask for. Of each kind of line the last one counts.
struct Wishes {
    std::string skin = "/skin.xml";
    std::string displaySkin = "/skin.xml";
    bool keepSkin = false;
    std::optional<std::string> languageLine;
};

Wishes scan(std::string_view settings) {
    Wishes wishes;
    for (const auto& line : activeLines(settings)) {
        // Kept whole, and before the check for a value, because repairedSettings() searches for
        // this exact text.
        if (contains(line, "config.osd.language"))
            wishes.languageLine = line;
        const auto fields = common::split(line, "=");
        if (fields.size() < 2)
            continue;
        // A value of Foo/skin.xml becomes /usr/share/enigma2/Foo/skin.xml, and the information
        // file is then sought as skin.info in the same folder.
        if (contains(line, primarySkinKey))
            wishes.skin = "/usr/share/enigma2/" + fields[1];
        if (contains(line, displaySkinKey))
            wishes.displaySkin = "/usr/share/enigma2/display/" + fields[1];
        if (contains(line, skinDefaultKey) && common::lowerAscii(fields[1]) == "false")
            wishes.keepSkin = true;
    }
    return wishes;
}

bool isName(const std::string& name) {
    constexpr std::string_view digits = "0123456789";
    return !name.empty() && !contains(digits, name.substr(0, 1)) &&
           common::lowerAscii(name).find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") == std::string::npos;
}

// Each part between the dots must be a name, so config.plugins.Foo.skin passes, while a part with
// a space or a leading digit fails the key.
bool isKey(const std::string& key) {
    return key.starts_with("config.") && std::ranges::all_of(common::split(key, "."), isName);
}

} // namespace

std::optional<std::string> repairedSettings(std::string settings, const std::string& language) {
    const Wishes wishes = scan(settings);
    const std::string infoFile = replaceAll(wishes.skin, "skin.xml", "skin.info");
    const auto info = common::readFileOrEmpty(infoFile);
    if (!info)
        return std::nullopt;

    // A skin without an information file gives an empty text here, so it counts as not made for us
    // and is commented out below.
    const bool madeForUs = contains(common::lowerAscii(*info), "talvoro");
    if (!(wishes.keepSkin && madeForUs && common::fileExists(wishes.skin)))
        settings = replaceAll(settings, primarySkinKey, "# config.skin.old_primary_skin");
    if (!common::fileExists(wishes.displaySkin))
        settings = replaceAll(settings, displaySkinKey, "# config.skin.old_display_skin");
    // Catches an active line under the old name. One commented out just above gets a second "# ",
    // which changes nothing, as it is a comment already.
    settings = replaceAll(settings, "config.skin.old_primary_skin", "# config.skin.old_primary_skin");
    settings = replaceAll(settings, skinDefaultKey, std::string("# ") + skinDefaultKey);

    const std::string languageLine = "config.osd.language=" + language;
    // The line was kept without its line break, so in a text with "\r\n" endings the break after
    // it survives the replacement.
    if (wishes.languageLine)
        return replaceAll(settings, *wishes.languageLine, languageLine);
    endLastLine(settings);
    return settings + languageLine;
}

std::string withFirstRun(std::string settings, bool runWizards) {
    const std::string start = "config.misc.firstrun=";
    if (runWizards)
        return replaceAll(settings, start + "false", start + "true");
    // A commented-out line doesn't count, so an active one is still added after it.
    if (std::ranges::any_of(activeLines(settings), [&](const std::string& line) { return line.starts_with(start); }))
        return replaceAll(settings, start + "true", start + "false");
    endLastLine(settings);
    return settings + start + "false\n";
}

std::vector<Setting> pluginSkinSettings(std::string_view settings) {
    std::vector<Setting> found;
    for (const auto& line : activeLines(settings)) {
        // Splits at the first equals sign only, so a value of a=b stays whole. The word skin may
        // stand in the key or in the value.
        const auto equals = line.find('=');
        if (equals == std::string::npos || !contains(line, "config.plugins") ||
            !contains(common::lowerAscii(line), "skin"))
            continue;
        Setting setting{common::trim(line.substr(0, equals)), common::trim(line.substr(equals + 1))};
        if (isKey(setting.key))
            found.push_back(std::move(setting));
    }
    return found;
}

} // namespace newfirms
