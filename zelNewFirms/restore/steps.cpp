/*
 * Runs the wizard's steps from the archive to the package list, one for each time inicio() gets
 * past its checks. A step names its successor in paso and lets TimerRes call inicio() again, so
 * the GUI has its turn in between. Where a step waits for the network or for opkg, the callback
 * starts the timer instead. A failed unpacking ends the wizard through fail(), whereas a failed
 * network restart or feed refresh is logged and passed over.
 */
#include "common/text.h"
#include "restore/first_update.h"
#include "system/markers.h"
#include "system/texts.h"
#include "system/unpacking.h"

#include <sys/stat.h>

namespace newfirms {
namespace {

using namespace std::chrono_literals;

// The output is searched before the status is looked at, so a known cause is named in the log
// rather than a plain error.
const char* feedMark(const std::string& output, int status) {
    if (common::contains(output, "bad address"))
        return "->OPKG UPDATE Retrun Bad Adress";
    if (common::contains(output, "wget returned 1"))
        return "->OPKG UPDATE feeds are down for maintenance";
    return status == 0 ? "->OPKG UPDATE Finished OK" : "->OPKG UPDATE ERROR";
}

/// Why a restore couldn't begin, in the user's words.
std::string refusalText(const std::optional<common::UnpackingError>& refusal) {
    using Kind = common::UnpackingError::Kind;
    if (refusal && refusal->kind == Kind::Waits)
        return _("A restoration that was cut short can't be put back until the device that it changed is plugged in "
                 "again. Nothing was restored");
    if (refusal && refusal->kind == Kind::OwnName)
        return common::replaceAll(_("The backup file holds a file named like the restoration's own: %s. Nothing was "
                                    "restored"),
                                  "%s", refusal->path);
    if (refusal && !refusal->flash)
        return common::replaceAll(_("%s can't be written. Nothing was restored"), "%s", refusal->path);
    return _("The restoration could not start, as the receiver's flash can't be written. Nothing was restored");
}

} // namespace

void FirstUpdate::inicio() {
    // Both a key and the timer lead here. Without the stop, green pressed in the countdown would
    // leave TimerRes running, and it would fire into a later step.
    TimerConta.stop();
    TimerRes.stop();
    if (incompatible)
        return leave();
    // While the question about leaving is open the step isn't run, only noted as due; paso stays,
    // so a later call performs the same step.
    stepDue = askingToLeave;
    if (stepDue)
        return;
    inicioMostrar();

    switch (paso) {
    case RestoreStep::Countdown:
        return begin();
    case RestoreStep::Announce:
        return announce();
    case RestoreStep::Unpack:
        return unpack();
    case RestoreStep::RestartNetwork:
        return reiniciarRed();
    case RestoreStep::RefreshFeeds:
        return refreshFeeds();
    case RestoreStep::OfferPackages:
        return offerPackages();
    case RestoreStep::Install:
        return startInstalling();
    case RestoreStep::LastQuestion:
        return askAboutWizards();
    }
}

void FirstUpdate::proceed(RestoreStep step, std::chrono::seconds delay) {
    paso = step;
    TimerRes.start(delay);
}

void FirstUpdate::begin() {
    flecha.show();
    showKeys(false);
    proceed(RestoreStep::Announce, 1s);
}

void FirstUpdate::announce() {
    // restoreBackup() doesn't return until it is done, so the text is set one step earlier, and
    // the two seconds let it be drawn.
    mensaje += "\n->" + _("File") + ": " + withSize(archivePath()) + " ...";
    text.setText(mensaje + "\n........................");
    proceed(RestoreStep::Unpack, 2s);
}

void FirstUpdate::unpack() {
    const std::string archive = archivePath();
    // Noted before the first file is touched; fail() drops the note again unless a cut restore
    // still waits for its device.
    if (!rememberRestore(archive))
        return fail(refusalText(std::nullopt) + ": " + archive);
    std::optional<common::UnpackingError> refusal;
    const Unpacked unpacked = restoreBackup(archive, log, &refusal);
    if (unpacked == Unpacked::Nothing)
        return fail(_("The backup file is missing or damaged. Nothing was restored") + ": " + archive);
    if (unpacked == Unpacked::Refused)
        return fail(refusalText(refusal) + ": " + archive);
    if (unpacked == Unpacked::Undone)
        return fail(_("The backup file could not be unpacked. Nothing was restored") + ": " + archive);
    if (unpacked == Unpacked::InPart)
        return fail(_("The backup file could not be unpacked. What it changed is put back at the next start") + ": " +
                    archive);
    log.appendLine("->Restored[" + archive + ']');

    // The folder is cut off first, so that only the file's name changes: with the folder
    // /media/hdd/, old.tar.gz there becomes /media/hdd/old.done.tar.gz, and a folder with .tar.gz
    // in its own name stays as it is. The archive's path must therefore begin with backuppath.
    const std::string restored =
        backuppath + common::replaceAll(archive.substr(backuppath.size()), ".tar.gz", ".done.tar.gz");
    retire({.from = archive, .to = restored, .mark = "->BACKUP RENAMED[" + restored + ']'});

    text.setText(mensaje + "\n\n" + _("Finish restoration. Please wait") + "...");
    proceed(RestoreStep::RestartNetwork, 1s);
}

// Starts no timer, so no further step follows. The message is captured by value because the box
// may open after this call has returned, when a warning about the stick comes first.
void FirstUpdate::fail(const std::string& message) {
    // What a cut restore changed on a device that is away is put back when it is plugged in, and then it runs again.
    if (!cutRestoreWaits())
        forgetRestore();
    log.appendError(message);
    flecha.hide();
    text.setText(message);
    settleMarkers([this, message] {
        session.openWithCallback<gui::MessageBox>([this](bool) { close(); }, message, gui::MessageBox::TYPE_ERROR);
    });
}

void FirstUpdate::reiniciarRed() {
    // Set without starting the timer: seguirRed() starts it once the network has answered, so the
    // feeds aren't refreshed during the restart.
    paso = RestoreStep::RefreshFeeds;
    iNetwork.restartNetwork([this](bool resok) { seguirRed(resok); });
}

void FirstUpdate::seguirRed(bool resok) {
    log.appendLine(resok ? "->NET RESTART OK" : "->NET RESTART ERROR");
    TimerRes.start(2s);
    // Fetches the address anew, where inicioMostrar() would keep the one from before the restart.
    inicializar();
}

void FirstUpdate::refreshFeeds() {
    paso = RestoreStep::OfferPackages;
    CheckConsole.ePopen("opkg update",
                        [this](const std::string& result, int retval) { opkgUpdateFinished(result, retval); });
}

void FirstUpdate::opkgUpdateFinished(const std::string& result, int retval) {
    // The package list follows whatever the result was, and startInstalling() refreshes the feeds
    // once more before it installs.
    log.appendLine(feedMark(result, retval));
    chmod("/usr/bin/enigma2_pre_start.sh", 0755); // Most receivers have none.
    TimerRes.start(3s);
}

} // namespace newfirms
