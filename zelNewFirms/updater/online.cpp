#include "common/files.h"
#include "gui/plugin.h"
#include "system/devices.h"
#include "updater/updater.h"

#include <filesystem>

namespace newfirms {

void zelNewFirms::callOnline() {
    const gui::ExternalScreen flashScreen =
        common::fileExists(flashManagerFile)
            ? gui::findScreen("Screens.FlashManager", "FlashManager")
            : gui::findScreen("Plugins.SystemPlugins.SoftwareManager.Flash_online", "FlashOnline");
    if (!flashScreen) {
        showError(_("The online flash utility can't be loaded."));
        return;
    }
    if (!xcheck_hdd())
        return;
    flashScreen(session, state().mediapath, {});
    close();
}

bool zelNewFirms::xcheck_hdd() {
    constexpr double neededKilobytes = 300000;
    const std::string& device = state().mediapath;
    std::string refusal;
    if (!common::fileExists(device))
        refusal = _("No device found !!\nPlease make sure you have a device mounted.\n\nExit plugin.");
    else if (Freespace(device) < neededKilobytes)
        refusal = _("Not enough free space on device !!\nYou need at least 300Mb free space.\n\nExit plugin.");
    else if (!common::fileExists("/usr/bin/ofgwrite"))
        refusal = _(
            "ofgwrite not found !!\nPlease make sure you have ofgwrite installed in /usr/bin/ofgwrite.\n\nExit plugin.");
    if (!refusal.empty()) {
        showError(refusal);
        return false;
    }

    const std::string imagePath = device + "images";
    const std::string flashPath = imagePath + "/flash";
    std::error_code ignored;
    std::filesystem::create_directory(imagePath, ignored);
    std::filesystem::remove_all(flashPath, ignored);
    std::filesystem::create_directory(flashPath, ignored);
    return true;
}

} // namespace newfirms
