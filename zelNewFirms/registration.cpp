#include "registration.h"

#include "common/files.h"
#include "common/text.h"
#include "common/translation.h"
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

/// The image folder of an armed stick that is out, and the log that remembers it.
struct AwayStick {
    std::string folder;
    std::string backupFolder;
};

std::optional<AwayStick> awayStick() {
    std::vector<std::string> backupFolders{state().backuppath};
    for (const std::string& mount : mediaFolders())
        backupFolders.push_back(backupFolderOf(mount));
    for (const std::string& backupFolder : backupFolders) {
        if (const auto folder = ForceMarkers::away(UpdaterLog(backupFolder)))
            return AwayStick{.folder = *folder, .backupFolder = backupFolder};
    }
    return std::nullopt;
}

std::string awayText(const AwayStick& stick) {
    return awayWarning() + '\n' +
           awayAdvice(stick.folder, N_("Plug it in now and choose yes. Or, before you plug it in again, delete the "
                                       "file \"force\" in its folder %s on a computer."));
}

/// Tells that the armed stick is out, until it is plugged in and disarmed or the user lets it be. As at the end of the
/// restore wizard, yes disarms it once it is there.
void warnStickAway(gui::Session& session, const AwayStick& stick) {
    session.openWithCallback<gui::MessageBox>(
        [&session, stick](bool again) {
            if (!again)
                return;
            const UpdaterLog log(stick.backupFolder);
            std::string marks;
            std::ignore = ForceMarkers::turnBack(log, marks);
            log.append(marks);
            if (const auto left = awayStick())
                warnStickAway(session, *left);
        },
        awayText(stick) + "\n\n" + _("Try again?"), gui::MessageBox::TYPE_YESNO);
}

/// Tells that a restore waits for the device that holds its archive, and of a stick that is out as well. No lets the
/// restore go.
void warnRestoreWaits(gui::Session& session, const WaitingRestore& restore, const std::optional<AwayStick>& stick) {
    std::string text = _("A restoration that was cut short waits for the device that holds its backup. Plug it in, "
                         "and the restoration goes on at the next start");
    if (!restore.archive.empty())
        text += ": " + restore.archive;
    if (stick)
        text += "\n" + awayText(*stick);
    session.openWithCallback<gui::MessageBox>(
        [](bool wait) {
            if (!wait)
                forgetRestore();
        },
        text + "\n\n" + _("Keep waiting for it?"), gui::MessageBox::TYPE_YESNO);
}

/// What this start must show of the way back, from its own state: a restore that is to be finished, a stick that
/// is armed without a backup to restore, or one that is out. Asked once, whatever else the start has finished.
gui::Opener wayBackAtStart(bool firstStart) {
    state().waitingRestore = settleRestore();
    const std::optional<WaitingRestore>& restore = state().waitingRestore;
    if ((firstStart || restore) && getRutaRes())
        return [](gui::Session& session) { session.open<FirstUpdate>(); };
    const auto stick = awayStick();
    if (restore)
        return [restore = *restore, stick](gui::Session& session) { warnRestoreWaits(session, restore, stick); };
    if (firstStart) {
        if (auto armed = ForceMarkers::armedFolders(UpdaterLog(state().backuppath), modelFolder()); !armed.empty())
            return [armed](gui::Session& session) { warnArmedWithoutBackup(session, armed); };
    }
    if (stick)
        return [stick = *stick](gui::Session& session) { warnStickAway(session, stick); };
    return {};
}

} // namespace

void addDescriptors(std::vector<gui::PluginDescriptor>& descriptors) {
    gui::PluginDescriptor updater{.name = _("Talvoro updates wizard"),
                                  .description = _("Allows install new firmware keeping settings and data."),
                                  .where = gui::PluginDescriptor::WHERE_MENU,
                                  .icon = "icon.png",
                                  .fnc = gui::MenuHook(startSetup)};
    descriptors.push_back(updater);
    updater.where = gui::PluginDescriptor::WHERE_PLUGINMENU;
    updater.fnc = gui::Opener(main);
    descriptors.push_back(updater);

    const bool firstStart = state().firstrun.value || common::fileExists(forceWizardFile);
    if (const gui::Opener shown = wayBackAtStart(firstStart)) {
        descriptors.push_back({.name = _("Talvoro auto restore"),
                               .where = gui::PluginDescriptor::WHERE_WIZARD,
                               .fnc = gui::Wizard{.priority = WizardPriority(), .open = shown},
                               .needsRestart = true});
    }
    if (firstStart || state().waitingRestore)
        common::writeFile("/tmp/TalvoronewFirmsPath.log", state().mediapath + "::" + state().backuppath + '\n');
}

int WizardPriority() {
    constexpr std::uintmax_t smallFlashLimit = std::uintmax_t{260} << 20U;
    return gui::BoxInfo::getItem("SmallFlash") && std::filesystem::space("/").capacity < smallFlashLimit ? 26 : 1;
}

} // namespace newfirms
