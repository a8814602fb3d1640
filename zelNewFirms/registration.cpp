#include "registration.h"

#include "common/files.h"
#include "gui/system.h"
#include "restore/first_update.h"
#include "system/devices.h"
#include "system/state.h"
#include "system/unpacking.h"
#include "updater/updater.h"

#include <filesystem>

namespace newfirms {
namespace {

void main(gui::Session& session) {
    try {
        session.open<zelNewFirms>();
    } catch (const std::exception&) {
        // The user stays in the menu.
    }
}

std::vector<gui::MenuEntry> startSetup(const std::string& menuid) {
    if (menuid != "extended")
        return {};
    return {{.text = _("Talvoro updates wizard"), .open = main, .key = "Talvoronewfirms", .weight = 99}};
}

} // namespace

void addDescriptors(std::vector<gui::PluginDescriptor>& descriptors) {
    undoCutRestore();
    gui::PluginDescriptor updater{.name = _("Talvoro updates wizard"),
                                  .description = _("Allows install new firmware keeping settings and data."),
                                  .where = gui::PluginDescriptor::WHERE_MENU,
                                  .icon = "icon.png",
                                  .fnc = gui::MenuHook(startSetup)};
    descriptors.push_back(updater);
    updater.where = gui::PluginDescriptor::WHERE_PLUGINMENU;
    updater.fnc = gui::Opener(main);
    descriptors.push_back(updater);

    if (!state().firstrun.value && !common::fileExists(forceWizardFile))
        return;
    if (getRutaRes()) {
        const auto restore = [](gui::Session& session) { session.open<FirstUpdate>(); };
        descriptors.push_back({.name = _("Talvoro auto restore"),
                               .where = gui::PluginDescriptor::WHERE_WIZARD,
                               .fnc = gui::Wizard{.priority = WizardPriority(), .open = restore},
                               .needsRestart = true});
    }
    common::writeFile("/tmp/TalvoronewFirmsPath.log", state().mediapath + "::" + state().backuppath + '\n');
}

int WizardPriority() {
    constexpr std::uintmax_t smallFlashLimit = std::uintmax_t{260} << 20U;
    return gui::BoxInfo::getItem("SmallFlash") && std::filesystem::space("/").capacity < smallFlashLimit ? 26 : 1;
}

} // namespace newfirms
