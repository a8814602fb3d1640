#include "common/files.h"
#include "common/text.h"
#include "common/translation.h"
#include "gui/system.h"
#include "system/devices.h"
#include "system/texts.h"
#include "updater/updater.h"

#include <algorithm>

namespace newfirms {
namespace {

bool onlineFlashInstalled() {
    const std::string module = gui::resolveFilename(gui::SCOPE_PLUGINS, "SystemPlugins/SoftwareManager/Flash_online");
    const auto installedAs = [&](const char* extension) { return common::fileExists(module + extension); };
    return std::ranges::any_of(std::array{".pyo", ".so", ".pyc", ".py"}, installedAs) ||
           common::fileExists(flashManagerFile);
}

std::string freeSpaceLine(const std::string& caption, const std::string& mount) {
    return '\n' + caption + ": " + mount + " -> " +
           common::Humanizer(static_cast<std::int64_t>(Freespace(mount) * 1024)) + ' ' + _("free");
}

} // namespace

void zelNewFirms::drawHome() {
    showHeader();
    showKeys(_("Cancel"), _("Continue"));
    config.setEntries({{_("Source") + "->", &state().selusbs.emplace(imageSources())}});
    config.setVisible(!wetek);
    file.hide();

    std::string text = wetek ? _("This tool allows to make backup of main settings.")
                             : _("This tool makes it easy to install a new firmware keeping your settings and data.");
    text += '\n';
    if (common::fileExists(mediausb)) {
        text += freeSpaceLine(_("USB Storage"), mediausb);
        if (state().net)
            text += _(" (Existing network mount. Can't be used)");
    }
    text += describeBackupDevice();
    if (state().selectdevice) {
        key_yellow.show();
        text += '\n' + _("Press yellow button to try device");
    }
    text += awayStickWarning(
        N_("Plug it in before the backup, or delete the file \"force\" in its folder %s on a computer."));
    texto.setText(text);
    texto.show();
}

/// The default is the newest zip, else the online flash, else what is left.
gui::ConfigSelection zelNewFirms::imageSources() const {
    const std::string folderText = common::replaceAll(infousb, "//", "/");
    const std::vector<std::string> zips = getzips(mediausb);

    std::vector<gui::ConfigSelection::Choice> choices;
    if (!rutausb.empty() && !mediausb.empty())
        choices.push_back({common::replaceAll(rutausb, "//", "/"), folderText});
    for (const std::string& zip : zips)
        choices.push_back({zip, "ZIP: " + common::replaceAll(zip, mediausb, "") + " (" + gettam(zip) + ')'});
    if (choices.empty())
        choices.push_back({manualSource, folderText.empty() ? _("Manual install") : folderText});
    std::string byDefault = choices.front().value;
    if (onlineFlashInstalled()) {
        choices.push_back({onlineSource, _("Flash Online")});
        byDefault = onlineSource;
    }
    return {zips.empty() ? byDefault : zips.front(), std::move(choices)};
}

/// The line on the backup device. Without one, the way on is barred.
std::string zelNewFirms::describeBackupDevice() {
    const std::string& device = state().mediapath;
    if (common::fileExists(device))
        return freeSpaceLine(_("Backup Disk"), device);
    if (device == deviceNotChosen) {
        state().verde = false;
        key_yellow.show();
        return '\n' + _("Backup Disk") + ": " + _("Press yellow button to try device");
    }
    if (device == noDevice) {
        state().verde = false;
        showGreenKey(false);
        return '\n' + _("WARNING. An internal or external device, mounted at /media/, is necessary to use this tool");
    }
    return {};
}

void zelNewFirms::drawOptions() {
    State& options = state();
    if (!common::isFolder(options.mediapath))
        return;
    std::vector<gui::ConfigListEntry> rows{{_("Include channel list"), &options.copychannels},
                                           {_("Include picons files"), &options.copyfiles},
                                           {_("Include camd and script files"), &options.copycam},
                                           {_("Include common settings"), &options.copysettings}};
    if (common::fileExists(staffFile)) {
        const std::string staff = "** (Talvoro Staff) ";
        rows.push_back({staff + _("Include plugins, extensions and skins"), &options.copyplugins});
        rows.push_back({staff + _("Include custom files of xml file"), &options.copyxml});
    }
    rows.push_back({_("Leave the default skin of the new image"), &options.skinDefault});

    showHeader();
    showKeys(_("Back"), _("Continue"));
    config.setEntries(std::move(rows));
    config.show();
    texto.hide();
    file.hide();
    ckfile.hide();
}

} // namespace newfirms
