#include "gui/system.h"

#include "common/files.h"
#include "common/text.h"
#include "gui/config.h"
#include "host.h"

#include <algorithm>
#include <clocale>
#include <mntent.h>
#include <set>
#include <stdexcept>

namespace gui {
namespace {

Size desktopSize;

std::string imageFact(const std::string& name) {
    const std::string facts = common::readFile("/etc/image-version").value_or("");
    return common::devStrTm("\n" + facts, "\n" + name + "=", "\n");
}

std::string branding(const std::string& name) {
    std::string value = imageFact(name);
    if (value.empty())
        throw std::runtime_error("the image doesn't tell its " + name);
    return value;
}

/// The names of the folders directly under /media that have something mounted on them.
std::set<std::string> mountedMedia() {
    constexpr std::string_view media = "/media/";
    std::set<std::string> names;
    FILE* const mounts = setmntent("/proc/mounts", "re");
    if (!mounts)
        return names;
    while (const mntent* mount = getmntent(mounts)) {
        const std::string folder = mount->mnt_dir;
        if (folder.starts_with(media) && folder.find('/', media.size()) == std::string::npos &&
            common::isFolder(folder))
            names.insert(folder.substr(media.size()));
    }
    endmntent(mounts);
    return names;
}

} // namespace

void initialise(Size desktop, const std::map<std::string, std::string>& overrides) {
    desktopSize = desktop;
    // gettext translates nothing in the "C" locale.
    std::setlocale(LC_MESSAGES, "en_GB.UTF-8");
    loadSettings(overrides);
    common::useGuiLanguage();
}

Size getDesktop() {
    return desktopSize;
}

std::string getBoxType() {
    return branding("boxtype");
}

std::string getImageVersion() {
    return branding("version");
}

std::string getImageBuild() {
    return branding("build");
}

bool BoxInfo::getItem(const std::string& item) {
    const std::string value = common::lowerAscii(imageFact(item));
    return value == "true" || value == "1";
}

std::string getLanguage() {
    return config::find("config.osd.language")->getValue();
}

std::string resolveFilename(Scope scope, const std::string& name) {
    static const std::map<Scope, std::string> folders{{SCOPE_PLUGINS, "/usr/lib/enigma2/python/Plugins/"},
                                                      {SCOPE_LANGUAGE, "/usr/share/enigma2/po/"},
                                                      {SCOPE_CONFIG, "/etc/enigma2/"},
                                                      {SCOPE_SKIN, "/usr/share/enigma2/"}};
    return folders.at(scope) + name;
}

std::vector<std::string> piconSearchPaths() {
    std::vector<std::string> folders{resolveFilename(SCOPE_SKIN, "picon/"), "/picon/"};
    for (const std::string& name : mountedMedia())
        folders.push_back("/media/" + name + "/picon/");
    std::erase_if(folders, [](const std::string& folder) { return !common::isFolder(folder); });
    return folders;
}

std::string lastPiconPath() {
    for (const std::string& folder : piconSearchPaths()) {
        for (const std::string& name : common::listFolder(folder)) {
            if (name.ends_with(".png"))
                return folder;
        }
    }
    return {};
}

std::vector<Partition> harddiskmanager::getMountedPartitions() {
    std::vector<Partition> partitions{{_("Internal flash"), "/", std::nullopt}};
    char letter = 'a';
    for (const std::string& name : mountedMedia()) {
        std::string description = common::contains(name, "usb") ? _("USB stick") : _("Hard disk");
        description += " (" + name + ")";
        partitions.push_back({description, "/media/" + name + "/", std::string{'s', 'd', letter++, '1'}});
    }
    return partitions;
}

} // namespace gui
