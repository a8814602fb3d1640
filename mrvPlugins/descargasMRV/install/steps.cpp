#include "browser/descargas_mrv.h"

#include "catalogue/client.h"
#include "catalogue/commands.h"
#include "catalogue/picons.h"
#include "common/files.h"
#include "common/text.h"
#include "gui/plugin.h"
#include "gui/system.h"
#include "install/report.h"
#include "install/spinner.h"

#include <algorithm>
#include <utility>

namespace descargas {
namespace {

constexpr std::chrono::seconds downloadLimit{1200};
constexpr std::chrono::seconds installLimit{480};

/// How many characters of the output that the view had no room for go into the report.
constexpr std::size_t outputTail = 400;

std::string stars(std::size_t count) {
    std::string line(count, '*');
    return line;
}

void openInstallBox(gui::Session& session, const std::string& text, gui::MessageBox::Type type, int timeout = 0) {
    tell(session, text, type, timeout, _("Talvoro") + ' ' + _("Installation"));
}

bool reloadPluginList() {
    try {
        gui::plugins::readPluginList(gui::resolveFilename(gui::SCOPE_PLUGINS));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

void descargasMRV::instalarok() {
    try {
        key_help.setText(_("Please wait..."));
        modo.setText(common::replaceAll(_("Installing..."), "...", "") + ' ' + formateatexto(plan.entry.name) + " | " +
                     formateatitulo(lugar.text()));
        runStep();
    } catch (const std::exception& error) {
        container.kill();
        tarVerdict.reset();
        tarCheck.reset();
        unpacking.reset();
        refusal.clear();
        common::removeFile(plan.source);
        abandonInstall(_("Unexpected error"), error.what(), error.what());
    }
    if (bloqueado)
        TimerTemp.start(tiempotimer);
}

void descargasMRV::runStep() {
    switch (paso) {
    case InstallStep::DownloadHeader:
        return announceDownload();
    case InstallStep::StartDownload:
        return startDownload();
    case InstallStep::Downloading:
        return watchDownload();
    case InstallStep::CheckDownload:
        return checkDownload();
    case InstallStep::InstallHeader:
        return announceInstall();
    case InstallStep::StartInstall:
        return startInstall();
    case InstallStep::Installing:
        if (commandHasEnded(installLimit))
            paso = InstallStep::TidyReport;
        return;
    case InstallStep::TidyReport:
        return tidyReport();
    case InstallStep::Finish:
        return finishInstall();
    case InstallStep::Idle:
        return;
    }
}

void descargasMRV::announceDownload() {
    pinfo = "\n\n" + _("Downloading") + " [" + quitaextension(plan.entry.file) + "] - " +
            common::Humanizer(plan.entry.size) + " ...";
    showReport(pinfo);
    paso = InstallStep::StartDownload;
}

void descargasMRV::startDownload() {
    common::removeFile(plan.download);
    startCommand(plan.comando1, InstallStep::Downloading);
}

void descargasMRV::watchDownload() {
    const std::int64_t total = plan.entry.size;
    if (commandHasEnded(downloadLimit)) {
        if (succeeded)
            showReport(pinfo + progressLine(total, total, 100));
        paso = InstallStep::CheckDownload;
    } else if (const auto done = common::fileSize(plan.download); done && total != 0) {
        showReport(pinfo + progressLine(*done, total, *done * 100 / total));
    }
}

void descargasMRV::checkDownload() {
    if (!succeeded || !common::fileExists(plan.download)) {
        failDownload(plan.entry.file);
        return;
    }
    makeExecutable(plan.download);
    anadedescarga(carpeta, plan.entry.code);
    paso = InstallStep::InstallHeader;
}

void descargasMRV::announceInstall() {
    pinfo += completedMark() + "\n\n" + installMark() + '\n' + stars(55) + '\n';
    showReport(pinfo);
    paso = InstallStep::StartInstall;
}

void descargasMRV::startInstall() {
    const std::string& archivoipk = plan.entry.file;
    if (!common::fileExists(plan.download) ||
        (plan.source != plan.download && !common::renameFile(plan.download, plan.source))) {
        failDownload(quitaextension(archivoipk));
        return;
    }
    const std::string command = common::join(plan.comando2, " ");
    common::writeFile(installLog, common::replaceAll(command, archivoipk, quitaextension(archivoipk)) + '\n');
    if (plan.readThrough.empty())
        return runInstallCommand();
    tarVerdict.emplace();
    // Its listing would hide its complaint: tar writes that at once, and the names that it lists by the block.
    startCommand(plan.readThrough, InstallStep::Installing, gui::eConsoleAppContainer::Streams::Errors);
}

void descargasMRV::runInstallCommand(const common::TarWalk* walk) {
    if (plan.entry.category == category::picons)
        preparePiconFolder(picon);
    common::removeFile(plan.rutapost);
    if (walk != nullptr)
        beginUnpacking(*walk);
    startCommand(unpacking || plan.readThrough.empty() ? plan.comando2 : std::vector<std::string>(),
                 InstallStep::Installing);
}

void descargasMRV::beginUnpacking(const common::TarWalk& walk) {
    const auto& members = walk.members();
    if (!members) {
        refusal = walk.refusal() == common::TarRefusal::OtherReading
                      ? _("The archive holds a header that tar could read otherwise. Nothing was installed.")
                      : _("The archive would unpack through a link of its own. Nothing was installed.");
        return;
    }
    unpacking.emplace(installJournal);
    auto error = unpacking->begin(plan.entry.file);
    if (!error)
        error = unpacking->prepare(*members, plan.target);
    std::vector<std::string> pictures =
        plan.entry.category == category::spinners ? spinnerPictures() : std::vector<std::string>();
    if (!error && !std::ranges::all_of(pictures, [this](const std::string& path) { return unpacking->remove(path); }))
        error = common::UnpackingError{.kind = common::UnpackingError::Kind::Unwritable, .path = spinnerFolder};
    if (!error)
        return;
    unpacking.reset();
    switch (error->kind) {
    case common::UnpackingError::Kind::Waits:
        refusal = _("An install that was cut short can't be put back until the device that it changed is plugged in "
                    "again. Nothing was installed.");
        break;
    case common::UnpackingError::Kind::OwnName:
        refusal = common::replaceAll(_("The archive holds a file named like the install's own: %s. Nothing was "
                                       "installed."),
                                     "%s", error->path);
        break;
    case common::UnpackingError::Kind::Unwritable:
        refusal = error->flash
                      ? _("The receiver's flash can't be written. Nothing was installed.")
                      : common::replaceAll(_("%s can't be written. Nothing was installed."), "%s", error->path);
        break;
    }
}

std::string descargasMRV::endUnpacking() {
    if (!refusal.empty()) {
        succeeded = false;
        return std::exchange(refusal, {}) + '\n';
    }
    if (!unpacking)
        return {};
    const InstalledList before = instalados;
    std::string note;
    if (!succeeded || !instalados.add(plan.entry.file, &*unpacking) || unpacking->finish().has_value()) {
        instalados = before;
        succeeded = false;
        const common::Unpacking::Settled undone = unpacking->undo();
        note = (undone.whole ? _("Nothing was changed: each file reads as before.")
                             : _("What could not be put back yet is put back at the next start.")) +
               '\n';
        for (const std::string& old : undone.keptBeside)
            note += common::replaceAll(_("A file put there since stays; the old one is kept as %s."), "%s", old) + '\n';
    }
    unpacking.reset();
    return note;
}

void descargasMRV::tidyReport() {
    pinfo = settleMarks(textoinfo.getText()) + common::lastChars(pinfo_cmd, outputTail) + '\n' + stars(55) + "\n\n" +
            _("Finish...");
    showReportEnd(pinfo);
    paso = InstallStep::Finish;
}

void descargasMRV::finishInstall() {
    paso = InstallStep::Idle;
    // What a failed command left of the script may be cut off anywhere, and has nothing to finish.
    if (!succeeded)
        common::removeFile(plan.rutapost);
    const ScriptResult script = succeeded ? runPostInstall(plan.rutapost, installLimit) : ScriptResult{};
    common::removeFile(plan.source);
    pinfo += completedMark() + script.report + '\n' + _("Finished") +
             " :: " + _("Press [OK] or [EXIT] key to back, [YELLOW] key for restart GUI now.");

    if (succeeded)
        instalados.add(plan.entry.file);
    actualizadatolista(Counter::Downloads, plan.entry.code);
    setVisible(false, {&listaA, &img_fondo, &key_green, &img_green, &img_red, &key_red, &img_ok, &key_ok});
    setVisible(true, {&key_yellow, &img_yellow, &textoinfo});
    showReportEnd(pinfo);
    showSummary(!succeeded || script.timedOut);
    bloqueado = false;
}

void descargasMRV::showSummary(bool errors) {
    const std::string reloadMark = reloadPluginList() ? "" : "!!";
    if (errors) {
        const std::string head = _("Process finished") + reloadMark + '\n' + _("WARNING: Some ERRORS are detected.");
        const std::string log = '\n' + _("Installation log created in") + ": " + installLog;
        key_help.setText(head + log);
        openInstallBox(session, head + ' ' + _("Check the installation log for more information.") + log,
                       gui::MessageBox::TYPE_INFO, 40);
    } else {
        const std::string head = _("Installation Completed") + '\n' +
                                 _("Plugins and Extensions list has been reloaded, but") + ' ' +
                                 _("you may need restart GUI!") + reloadMark;
        key_help.setText(head);
        openInstallBox(session, head, gui::MessageBox::TYPE_INFO, 10);
    }
}

void descargasMRV::failDownload(const std::string& shownName) {
    common::removeFile(plan.download);
    abandonInstall(_("Error downloading"), shownName, quitaextension(plan.entry.file));
}

/// Ends the install with `heading`, followed by `reported` in the report and by `told` in an error box.
void descargasMRV::abandonInstall(const std::string& heading, const std::string& reported, const std::string& told) {
    bloqueado = false;
    pinfo += "\n\n" + stars(34) + '\n' + heading + "!!! " + reported + '\n' + stars(34) + '\n' +
             _("Press [OK] or [EXIT] key to back.");
    showReportEnd(pinfo);
    key_help.setText(" ");
    openInstallBox(session, heading + "!!!\n " + told, gui::MessageBox::TYPE_ERROR);
}

} // namespace descargas
