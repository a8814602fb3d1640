/*
 * Brings the restore wizard to its end, by a reboot once the restore is done or by closing when
 * the user declines it. After a restore, the offer of the extra plugins leads through comprueba to
 * the last question, whose answer goes by way of cancelar and terminar to reboot. Declining goes
 * from salir through cerrar to leave. Both ways pass settleMarkers while this screen owns the
 * markers; `unsettled`, `pendingRename` and `markerMarks` carry the state of the stick between the
 * attempts.
 */
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "common/translation.h"
#include "gui/plugin.h"
#include "gui/system.h"
#include "restore/first_update.h"
#include "restore/settings_repair.h"
#include "system/devices.h"
#include "system/markers.h"
#include "system/unpacking.h"

namespace newfirms {
namespace {

using namespace std::chrono_literals;

constexpr const char* settingsFile = "/etc/enigma2/settings";

/// The restore is complete without the sibling plugins, whether they are missing or fail.
void callSibling(const std::string& module, const std::string& name) {
    try {
        if (const gui::Callback function = gui::findFunction(module, name))
            function();
    } catch (const std::exception&) {
        return;
    }
}

/// Replaces the settings file's text, in one step, by what `edit` makes of it. A missing file counts as empty. A
/// failure, that of `edit` included, leaves the file as it was and is noted in the log.
template <class Edit>
bool editSettings(const UpdaterLog& log, Edit edit) {
    const auto old = common::readFileOrEmpty(settingsFile);
    // Without a readable old text `edit` isn't called, so a file that exists but can't be read
    // isn't replaced by an edit of nothing.
    const std::optional<std::string> edited = old ? std::optional(edit(*old)) : std::nullopt;
    // An unchanged text counts as success without a write.
    if (edited && (edited == old || common::replaceFile(settingsFile, *edited)))
        return true;
    log.appendError(std::string("can't update ") + settingsFile);
    return false;
}

// Call it after the last line has been appended, as the copy holds just what the log has by then.
// A failed copy is let go.
void keepCopy(const UpdaterLog& log) {
    if (const auto content = common::readFile(log.path()))
        std::ignore = common::replaceFile(log.path() + ".bk", *content);
}

} // namespace

gui::MessageBox& FirstUpdate::ask(const std::string& question, gui::MessageOptions options,
                                  void (FirstUpdate::*reply)(bool)) {
    return session.openWithCallback<gui::MessageBox>([this, reply](bool answer) { (this->*reply)(answer); }, question,
                                                     gui::MessageBox::TYPE_YESNO, options);
}

void FirstUpdate::finaliza(const std::string& lead) {
    ask(lead + _("Do you want to Install Talvoro Extra Plugins?"), {.defaultAnswer = false}, &FirstUpdate::Talvoroplug);
}

void FirstUpdate::Talvoroplug(bool res) {
    if (!res)
        return comprueba();
    // A missing installer is thrown to the handler below, so that it is logged and passed over
    // like one that fails. Otherwise comprueba waits until the installer calls back.
    try {
        const gui::ExternalScreen installer = gui::findScreen("Plugins.Extensions.TalvoroPlug.plugin", "TalvoroPlug");
        if (!installer)
            throw std::runtime_error("not installed");
        installer(session, {}, [this] { comprueba(); });
    } catch (const std::exception& failure) {
        log.appendError(std::string("TalvoroPlug: ") + failure.what());
        comprueba();
    }
}

void FirstUpdate::comprueba() {
    callSibling("Plugins.Extensions.morvoMenu.mrvPlugins.mhw2Timer.seletequiv", "updateMhw2");
    setSkin();
    callSibling("Plugins.Extensions.zelDormix.plugin", "UpdateSkin");
    text.setText(mensaje + "\n\n" + stickWarning().value_or(_("Completed. Sytem will be restarted.") + "..."));
    proceed(RestoreStep::LastQuestion, 1s);
}

void FirstUpdate::setSkin() {
    const std::string file = gui::resolveFilename(gui::SCOPE_CONFIG, "settings");
    const auto settings = common::readFile(file);
    if (!settings)
        log.appendError("can't read " + file);
    // This sets the values in the running configuration, not in the file. Keys that it doesn't
    // know are skipped, and an unreadable file counts as empty.
    for (const auto& [key, value] : pluginSkinSettings(settings.value_or(""))) {
        if (gui::ConfigElement* entry = gui::config::find(key))
            entry->setValue(value);
    }
}

void FirstUpdate::askAboutWizards() {
    ask(_("No need to run the installation wizards after restoration, but if you wish you can run after restart.") +
            _("You want to run the installation wizards?"),
        {.timeout = 30, .defaultAnswer = false}, &FirstUpdate::cancelar)
        .setTitle(_("Talvoro updates wizard"));
}

void FirstUpdate::cancelar(bool respuesta) {
    // The copy is made before the two edits, the one here and the one in ajustasettings. The
    // second starts from the file that the first has written.
    common::run({"cp", settingsFile, std::string(settingsFile) + ".back"});
    if (editSettings(log, [&](const std::string& settings) { return withFirstRun(settings, respuesta); }))
        log.appendLine(respuesta ? "->WIZARD ENABLED" : "->WIZARD DISABLED");
    terminar();
}

void FirstUpdate::ajustasettings() {
    const std::string language = gui::getLanguage();
    if (editSettings(log, [&](const std::string& settings) { return repairedSettings(settings, language); }))
        log.appendLine("->SETTINGS file UPDATED");
}

void FirstUpdate::terminar() {
    ajustasettings();
    const UpdaterLog::Stick stick = log.stick();
    const std::string info =
        common::fileExists(log.path()) ? "USB:[" + stick.usb + "]\nPATH:[" + stick.path + ']' : "NA";
    log.append("\n-> INFO[" + info + "]\n-> USB PATH[" + stick.folder() + ']');
    // The reboot is handed over as a callback, because settleMarkers may first have to wait for
    // the user's answers.
    settleMarkers([this] { reboot(); });
}

// Renames the archive only once no stick is left armed; until then the rename waits in
// pendingRename for settleMarkers to try again. `rename` must be a copy: settleMarkers passes
// *pendingRename, which is reset here before the rename is used.
void FirstUpdate::retire(Rename rename) {
    unsettled = ForceMarkers::turnBack(log, markerMarks);
    pendingRename.reset();
    if (unsettled)
        pendingRename = std::move(rename);
    else if (!common::renameFile(rename.from, rename.to))
        log.appendError("can't rename " + rename.from);
    else {
        // The waiting restore is forgotten only when the archive really has its new name.
        forgetRestore();
        if (log.startLine() && log.appendLine(rename.mark))
            keepCopy(log);
    }
}

void FirstUpdate::settleMarkers(const gui::Callback& then) {
    // retire turns the markers back itself, so either branch leaves `unsettled` fresh.
    if (pendingRename)
        retire(*pendingRename);
    else
        unsettled = ForceMarkers::turnBack(log, markerMarks);
    log.append(markerMarks);
    // Cleared once logged, or another attempt would log the same marks again.
    markerMarks.clear();
    const auto warning = stickWarning();
    if (!warning)
        return then();

    log.append("\n");
    log.appendError(common::replaceAll(*warning, "\n", " "));
    // A stick that is there but can't be changed gets one message and no second attempt. `then` is
    // captured by value, since the box answers after this method has returned.
    if (!unsettled->away) {
        session.openWithCallback<gui::MessageBox>([then](bool) { then(); }, *warning, gui::MessageBox::TYPE_ERROR);
        return;
    }
    // The yes that the advice means is the one of this question.
    const std::string advice =
        awayAdvice(unsettled->folder, N_("Plug it in now and choose yes. Or, before you plug it in again, delete the "
                                         "file \"force\" in its folder %s on a computer."));
    session.openWithCallback<gui::MessageBox>(
        [this, then](bool again) {
            // No goes on with the stick still armed, and a pending rename is left undone, so the
            // archive keeps its name.
            if (again)
                settleMarkers(then);
            else
                then();
        },
        *warning + '\n' + advice + "\n\n" + _("Try again?"), gui::MessageBox::TYPE_YESNO);
}

std::optional<std::string> FirstUpdate::stickWarning() const {
    if (!unsettled)
        return std::nullopt;
    return unsettled->away ? awayWarning() : stuckWarning(unsettled->folder);
}

void FirstUpdate::reboot() {
    // All that must last is done before the command, because -f restarts without an orderly
    // shutdown. close() matters only if the command returns.
    forgetRestore();
    log.append("\n **** END - REBOOT ****\n\n" + dateLine());
    keepCopy(log);
    common::run({"reboot", "-f"});
    close();
}

void FirstUpdate::salir() {
    if (incompatible)
        return leave();
    cancelacuenta();
    ask(_("Exit without restoring data?"), {}, &FirstUpdate::cerrar).setTitle(_("Talvoro updates wizard"));
    askingToLeave = true;
}

void FirstUpdate::cerrar(bool resp) {
    if (!resp) {
        askingToLeave = false;
        // A step that fell due while the question was open starts now, without delay.
        if (stepDue)
            TimerRes.start(0s);
        return;
    }
    forgetRestore();
    const Rename declined{.from = backuppath + genericArchive,
                          .to = backuppath + "Talvorobackup.cancel.tar.gz",
                          .mark = "->USER CANCELED"};
    if (!common::fileExists(declined.from))
        return leave();
    if (ownsMarkers()) {
        // If a stick is still armed after this, leave() tries again through settleMarkers, which
        // also logs the marks collected here.
        retire(declined);
    } else if (common::renameFile(declined.from, declined.to)) {
        log.appendLine(declined.mark);
        keepCopy(log);
    }
    leave();
}

void FirstUpdate::leave() {
    // The timers stop first, so that they start no further step while settleMarkers waits for an
    // answer.
    TimerConta.stop();
    TimerRes.stop();
    if (ownsMarkers())
        settleMarkers([this] { close(); });
    else
        close();
}

} // namespace newfirms
