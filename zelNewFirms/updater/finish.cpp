#include "common/process.h"
#include "common/text.h"
#include "common/translation.h"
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

    const std::string source = wetek ? manualSource : state().selusbs->value;
    const bool online = source == onlineSource;
    const bool fromStick = !online && !wetek;
    const UpdaterLog log(state().backuppath);
    const auto fail = [&](const std::string& shown, const std::string& logged) {
        // The log names no folder yet, so the restore wizard couldn't disarm one that the user armed.
        if (fromStick && imageFolder())
            ForceMarkers(*imageFolder()).disarm();
        halt(shown, logged);
    };
    std::string unpacked;
    bool withUpdate = false;
    if (isImageZip(source)) {
        const PreparedImage prepared = unpackImage({source, mediausb, rutausb}, log);
        if (prepared.failure)
            return fail(prepared.failure->shown, prepared.failure->logged);
        if (rutausb.empty())
            rutausb = prepared.forcedFolder;
        withUpdate = prepared.forceUpdate;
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
    if (fromStick)
        textotxt = unpacked + infousb + "\n\n";
    else
        textotxt = '\n' + (online ? _("Press [GREEN] to go flash online utility.") : _("Press [GREEN] to finish."));
    file.setText(withSize(state().archive()) + " - " + _("Backup generated."));

    if (!log.append(logBlock(source, version, unpacked))) {
        const std::string failure = _("ERROR writing the log file") + " - " + log.path();
        return fail(failure, failure);
    }
    const auto armed = fromStick && imageFolder() ? ForceMarkers(*imageFolder()).arm(state().backuppath, withUpdate)
                                                  : ForceMarkers::Armed::No;
    if (armed == ForceMarkers::Armed::Refused) {
        const std::string why = archiveIn(state().backuppath)
                                    ? _("The USB stick or the log beside the backup could not be changed.")
                                    : _("The backup archive is no longer in") + ' ' + state().backuppath + '.';
        const std::string failure = _("The USB stick could not be set to flash the new image") + ": " + *imageFolder() +
                                    '\n' + _("This receiver is unchanged and will not be flashed.") + ' ' + why + '\n' +
                                    _("Press [GREEN] to start again with a new backup.");
        return halt(failure, common::replaceAll(failure, "\n", " "));
    }
    if (armed == ForceMarkers::Armed::Failed) {
        // The image is whole and the log names its folder, so the receiver can still be flashed from it by hand.
        const std::string failure =
            _("The USB stick could not be set to flash the new image") + ": " + *imageFolder() + '\n' +
            _("The receiver will not flash it by itself, because the USB stick could not be written to. It may be "
              "full.") +
            '\n' +
            _("To flash it by hand, rename the file \"noforce\" in that folder to "
              "\"force\" on a computer, and start the receiver with the stick plugged in.");
        log.startLine();
        return halt(failure, common::replaceAll(failure, "\n", " "));
    }
    const bool automatic = armed == ForceMarkers::Armed::Yes;
    log.append("\n-> WAIT FOR REBOOT");

    std::string lead;
    if (fromStick) {
        lead = '\n' + _("Press [GREEN] for reboot box and flash new usb image.") + '\n';
        if (automatic && !common::contains(infobox, _("Installation start automatically")))
            textotxt += _("If the installation does not start automatically") + ": ";
        textotxt += infobox;
    }
    texto.setText(lead + textotxt + otherArchiveWarning() +
                  awayStickWarning(N_("Before you plug it in again, delete the file \"force\" in its folder %s on a "
                                      "computer.")));
    ckfile.hide();
    showKeys(_("Exit"), wetek ? _("Finish") : online ? _("Flash online") : _("Reboot"));
}

std::string zelNewFirms::logBlock(const std::string& source, const std::string& version,
                                  const std::string& unpacked) const {
    const auto mark = [](const char* key, const std::string& value) { return "\n-> " + (key + ('[' + value + ']')); };
    const bool online = source == onlineSource;
    std::string block = mark("BOX", modelo + " - " + tipomodelo);
    block += mark("CURRENT VERSION", getsoversion());
    block += UpdaterLog::stickMarks({.usb = mediausb, .path = rutausb});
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
