#include "catalogue/picons.h"

#include "common/files.h"
#include "common/text.h"
#include "gui/config.h"
#include "gui/system.h"

#include <algorithm>
#include <sys/stat.h>

namespace descargas {
namespace {

std::string configuredFolder() {
    const gui::ConfigElement* setting = gui::config::find("config.misc.picon_path");
    return setting ? setting->getValue() : "";
}

std::vector<std::string> usualFolders() {
    return {gui::resolveFilename(gui::SCOPE_SKIN, "picon/"), "/media/cf/picon/", "/media/usb/picon/"};
}

bool holdsPicons(const std::string& folder) {
    const std::vector<std::string> names = common::listFolder(folder);
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.ends_with(".png") && !name.starts_with('.'); });
}

} // namespace

std::string findPicon() {
    std::vector<std::string> candidates = usualFolders();
    candidates.insert(candidates.begin(), configuredFolder());
    candidates.push_back(configuredFolder() + "picon/");
    const auto found = std::find_if(candidates.begin(), candidates.end(), holdsPicons);
    return found == candidates.end() ? "" : *found;
}

std::vector<std::string> piconFolders() {
    std::vector<std::string> folders = usualFolders();
    if (const std::string current = findPicon(); !current.empty()) {
        std::erase(folders, current);
        folders.insert(folders.begin(), current);
    }
    for (const std::string& other : {configuredFolder(), gui::lastPiconPath()}) {
        const auto covers = [&](const std::string& listed) { return common::contains(listed, other); };
        if (std::none_of(folders.begin(), folders.end(), covers))
            folders.push_back(other);
    }
    folders.emplace_back(trialPiconFolder);
    return folders;
}

void preparePiconFolder(const std::string& folder) {
    if (folder == trialPiconFolder)
        common::removeFilesIn(folder);
    mkdir(folder.c_str(), ACCESSPERMS);
}

} // namespace descargas
