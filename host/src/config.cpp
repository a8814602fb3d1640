#include "gui/config.h"

#include "common/files.h"
#include "common/text.h"
#include "gui/system.h"
#include "host.h"

#include <algorithm>

namespace gui {
namespace {

struct Declared {
    std::unique_ptr<ConfigElement> entry;
    std::string savedValue;
};

std::map<std::string, std::string> storedValues;
std::map<std::string, Declared, std::less<>> tree;

std::string settingsFile() {
    return resolveFilename(SCOPE_CONFIG, "settings");
}

auto findChoice(const std::vector<ConfigSelection::Choice>& choices, std::string_view value) {
    return std::find_if(choices.begin(), choices.end(), [&](const auto& choice) { return choice.value == value; });
}

} // namespace

std::string ConfigYesNo::getValue() const {
    return value ? "true" : "false";
}

void ConfigYesNo::setValue(std::string_view text) {
    const std::string word = common::lowerAscii(text);
    if (word == "true" || word == "false")
        value = word == "true";
}

std::string ConfigYesNo::getText() const {
    return value ? _("yes") : _("no");
}

void ConfigYesNo::step(int /*direction*/) {
    value = !value;
}

ConfigSelection::ConfigSelection(std::string_view byDefault, std::vector<Choice> choices)
    : offered(std::move(choices)) {
    if (!offered.empty())
        value = offered.front().value;
    ConfigSelection::setValue(byDefault);
}

void ConfigSelection::setValue(std::string_view text) {
    if (findChoice(offered, text) != offered.end())
        value = text;
}

std::string ConfigSelection::getText() const {
    const auto choice = findChoice(offered, value);
    return choice == offered.end() ? value : choice->text;
}

void ConfigSelection::step(int direction) {
    const auto count = std::ssize(offered);
    if (count > 0)
        value = offered[(findChoice(offered, value) - offered.cbegin() + direction + count) % count].value;
}

void loadSettings(const std::map<std::string, std::string>& overrides) {
    for (const std::string& line : common::split(common::readFile(settingsFile()).value_or(""), "\n")) {
        if (const std::size_t equals = line.find('='); equals != std::string::npos)
            storedValues[line.substr(0, equals)] = common::trim(line.substr(equals + 1));
    }
    for (const auto& [key, value] : overrides)
        storedValues[key] = value;

    config::declare("config.misc.firstrun", ConfigBoolean(true));
    config::declare("config.misc.picon_path", ConfigText(resolveFilename(SCOPE_SKIN, "picon/")));
    config::declare("config.misc.epgcache_filename", ConfigText("/media/hdd/epg.dat"));
    config::declare("config.osd.language", ConfigText("en_GB"));
}

ConfigElement* config::find(std::string_view key) {
    const auto declared = tree.find(key);
    return declared == tree.end() ? nullptr : declared->second.entry.get();
}

ConfigElement& config::attach(const std::string& key, std::unique_ptr<ConfigElement> entry) {
    Declared& declared = tree[key];
    if (!declared.entry) {
        if (const auto stored = storedValues.find(key); stored != storedValues.end())
            entry->setValue(stored->second);
        declared.savedValue = entry->getValue();
        declared.entry = std::move(entry);
    }
    return *declared.entry;
}

bool config::isChanged(const std::string& key) {
    const Declared& declared = tree.at(key);
    return declared.entry->getValue() != declared.savedValue;
}

bool config::save(const std::string& key) {
    const auto old = common::readFileOrEmpty(settingsFile());
    if (!old)
        return false;
    Declared& declared = tree.at(key);
    const std::string value = declared.entry->getValue();
    const std::string start = key + "=";

    std::vector<std::string> lines = common::split(*old, "\n");
    if (lines.back().empty())
        lines.pop_back();
    const auto holdsKey = [&](const std::string& line) { return line.starts_with(start); };
    if (std::none_of(lines.begin(), lines.end(), holdsKey))
        lines.push_back(start);
    std::replace_if(lines.begin(), lines.end(), holdsKey, start + value);

    if (!common::replaceFile(settingsFile(), common::join(lines, "\n") + "\n"))
        return false;
    declared.savedValue = value;
    return true;
}

} // namespace gui
