#include "registration.h"

#include "common/files.h"
#include "common/text.h"
#include "gui/system.h"
#include "restore/first_update.h"
#include "system/devices.h"
#include "system/markers.h"
#include "system/models.h"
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

/// The model's image folder on a stick.
std::string modelFolder() {
    const std::string model = common::replaceAll(common::readFile("/usr/bin/Talvoro.info").value_or(""), "\n", "");
    return infoboxnum(common::devStrTm(model, "[", "]")).rutausb;
}

/// A stick that flashed this image is still armed, and no backup is there to restore and then disarm it: without a
/// word, each start would flash again and lose what was set since. Lets the user keep this image.
void warnArmedWithoutBackup(gui::Session& session, const std::vector<std::string>& folders) {
    const std::string warning =
        _("No backup can be restored, because no device that holds one is plugged in. The USB stick is still set to "
          "flash, so the receiver will be flashed again whenever it starts with that stick, until the backup device "
          "is back") +
        ": " + common::join(folders, ", ");
    session.openWithCallback<gui::MessageBox>(
        [folders](bool keep) {
            for (const std::string& folder : keep ? folders : std::vector<std::string>{})
                ForceMarkers(folder).renameToInactive();
        },
        warning + "\n\n" + _("Keep this image, and set the stick not to flash again?"), gui::MessageBox::TYPE_YESNO);
}

} // namespace

void addDescriptors(std::vector<gui::PluginDescriptor>& descriptors) {
    // The settings were read before the put-back, so they may say that the first start is over when it isn't.
    state().restoreUndone = undoCutRestore();
    gui::PluginDescriptor updater{.name = _("Talvoro updates wizard"),
                                  .description = _("Allows install new firmware keeping settings and data."),
                                  .where = gui::PluginDescriptor::WHERE_MENU,
                                  .icon = "icon.png",
                                  .fnc = gui::MenuHook(startSetup)};
    descriptors.push_back(updater);
    updater.where = gui::PluginDescriptor::WHERE_PLUGINMENU;
    updater.fnc = gui::Opener(main);
    descriptors.push_back(updater);

    if (!state().firstrun.value && !common::fileExists(forceWizardFile) && !state().restoreUndone)
        return;
    gui::Opener restore;
    if (getRutaRes()) {
        restore = [](gui::Session& session) { session.open<FirstUpdate>(); };
    } else if (auto armed = ForceMarkers::armedFolders(UpdaterLog(state().backuppath), modelFolder()); !armed.empty()) {
        restore = [armed](gui::Session& session) { warnArmedWithoutBackup(session, armed); };
    }
    if (restore) {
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
