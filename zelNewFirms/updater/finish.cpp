#include "common/process.h"
#include "common/text.h"
#include "gui/dialogs.h"
#include "system/devices.h"
#include "system/log.h"
#include "system/markers.h"
#include "system/texts.h"
#include "updater/preparation.h"
#include "updater/updater.h"

namespace newfirms {
namespace {

/// The new image takes the first archive that it finds, which may be an older one.
std::string otherArchiveWarning() {
    const auto found = archiveToRestore();
    if (!found || *found == state().archive())
        return {};
    return '\n' + _("WARNING. The new image will restore this other backup unless you remove it") + ": " + *found;
}

} // namespace

void zelNewFirms::drawFinish() {
    bloquear = false;
    showHeader();
    config.hide();
    texto.show();
    file.show();

    const std::string source = state().selusbs->value;
    const bool online = source == onlineSource;
    const UpdaterLog log(state().backuppath);
    std::string unpacked;
    if (isImageZip(source)) {
        if (const auto failure = unpackImage({source, mediausb, rutausb}, log)) {
            halt(failure->shown, failure->logged);
            return;
        }
        unpacked = "* " + _("ZIP File decompresed") + " - ";
    }
    if (!textotxt.empty()) {
        // Drawn again: the backup device may have changed since the backup was made.
        texto.setText(_("ERROR 273") + ": \n" + textotxt);
        paso = UpdateStep::Halted;
        return;
    }

    const std::string version = versionOnStick().value_or("");
    infousb = version.empty() ? _("Usb path form image firmware") + ": " + rutausb
                              : _("It will be installed") + ": " + rutausb + "/->" + version;
    infousb = common::replaceAll(infousb, "//", "/");
    textotxt = online ? '\n' + _("Press [GREEN] to go flash online utility.") : unpacked + infousb + "\n\n";
    file.setText(withSize(state().archive()) + " - " + _("Backup generated."));

    if (!log.append(logBlock(source, version, unpacked))) {
        // Without the block the restore wizard couldn't find the markers to turn them back.
        if (!online && imageFolder())
            deactivateMarkers({source, mediausb, rutausb});
        const std::string failure = _("ERROR writing the log file") + " - " + log.path();
        halt(failure, failure);
        return;
    }
    const bool automatic = !online && forceFlashing();
    log.append("\n-> WAIT FOR REBOOT");

    std::string lead;
    if (!online) {
        lead = '\n' + _("Press [GREEN] for reboot box and flash new usb image.") + '\n';
        if (automatic && !common::contains(infobox, _("Installation start automatically")))
            textotxt += _("If the installation does not start automatically") + ": ";
        textotxt += infobox;
    }
    texto.setText(lead + textotxt + otherArchiveWarning());
    ckfile.hide();
    showKeys(_("Exit"), wetek ? _("Finish") : online ? _("Flash online") : _("Reboot"));
}

std::string zelNewFirms::logBlock(const std::string& source, const std::string& version,
                                  const std::string& unpacked) const {
    const auto mark = [](const char* key, const std::string& value) { return "\n-> " + (key + ('[' + value + ']')); };
    const bool online = source == onlineSource;
    std::string block = mark("BOX", modelo + " - " + tipomodelo);
    block += mark("CURRENT VERSION", getsoversion());
    block += mark("USB", mediausb);
    block += mark("PATH", rutausb);
    block += online ? mark("SOURCE", "Flash online") : mark("SOURCE USB", version.empty() ? "(NA)" : version);
    block += mark("MEDIA", state().mediapath);
    block += mark("NET", state().net ? "True" : "False");
    block += mark("MONT", std::to_string(state().mont));
    block += mark("BACKUP", withSize(state().archive()));
    block += "\n**************************";
    block += online ? "\n-> FLASH-ONLINE"
                    : mark("ZIP", unpacked + (isImageZip(source) ? source + "->" + mediausb : "NOZIP"));
    return block + mark("INFO", textotxt + infobox);
}

/// Puts the image folder into force mode if it has a marker for that. True when the next start flashes by itself.
bool zelNewFirms::forceFlashing() {
    const auto folder = imageFolder();
    if (!folder)
        return false;
    const UpdaterLog log(state().backuppath);
    const ForceMarkers markers(*folder);
    if (markers.activate())
        log.append("\n-> NOFORCE RENAMED");
    if (!markers.active())
        return false;
    markers.sign();
    log.append("\n-> FORCE MODE ENABLED");
    return true;
}

void zelNewFirms::announceReboot() {
    TimerRes.start(std::chrono::seconds(9));
    session.open<gui::MessageBox>(_("The system will be rebooted to flash image") + '\n' + infousb + '\n' + infobox,
                                  gui::MessageBox::TYPE_INFO,
                                  gui::MessageOptions{.timeout = 10, .enable_input = false});
}

void zelNewFirms::resetea() {
    common::run({"reboot"});
}

} // namespace newfirms
