/*
 * Opens the restore wizard on its first page, runs the countdown and routes the keys. Two timers
 * share the countdown: TimerConta repaints the seconds, while TimerRes ends it by calling
 * inicio(), which green and OK reach early through aceptar(). What a key does depends on paso, the
 * step that inicio() runs next, and on the flags installing and incompatible. While packages are
 * being chosen, the same keys work the list instead.
 */
#include "restore/first_update.h"

#include "common/files.h"
#include "common/text.h"
#include "skins.h"
#include "system/devices.h"
#include "system/texts.h"

#include <algorithm>

namespace newfirms {
namespace {

using namespace std::chrono_literals;

// Has to run before the log is made, since the log is built from backuppath, the member declared
// just ahead of it. getRutaRes() is called for its effect on the shared state, which is read right
// after.
std::string findBackupFolder() {
    getRutaRes();
    return state().backuppath;
}

/// Staff may restore onto any version, by putting their file beside the archive.
bool isRefused(const std::string& version, const std::string& backupFolder) {
    // The version must equal a whole entry: with a list of "1.2,1.3", 1.2 is refused and 1.25
    // isn't. The folder is joined to the file name as it stands, so it must end with a slash.
    return std::ranges::count(common::split(excluidosFW, ","), version) > 0 &&
           !common::fileExists(backupFolder + "TalvoroNewFirms.xml");
}

} // namespace

FirstUpdate::FirstUpdate(gui::Session& session)
    : Screen(session, "FirstUpdate", skinWithPictures(skins::FirstUpdate, _("Talvoro autorestore"))),
      backuppath(findBackupFolder()), actions(*this, {"SetupActions", "ColorActions", "DirectionActions"},
                                              {{"red", [this] { red(); }},
                                               {"green", [this] { aceptar(); }},
                                               {"cancel", [this] { next(); }},
                                               {"ok", [this] { keyok(); }},
                                               {"yellow", [this] { cancelacuenta(); }},
                                               {"blue", [this] { cancelacuentaExt(); }},
                                               {"up", [this] { arrow(&gui::MenuList::up); }},
                                               {"down", [this] { arrow(&gui::MenuList::down); }},
                                               {"left", [this] { cancelacuenta(); }},
                                               {"right", [this] { cancelacuenta(); }}}) {
    flecha.hide();
    text2.hide();
    list.hide();
    showProgress(false);

    if (isRefused(getsoversion(), backuppath))
        refuse();
    else
        text.setText(startText());
    log.append("\n\n******************* x ****************\n*********** RESTORE MODE *************\n\n" + dateLine() +
               "\nBACKUP [" + backuppath + "]\nNEW VERSION[" + getsoversion() + "]\n");

    onShow.emplace_back([this] { inicioMostrar(); });
    ipkg.addCallback([this](gui::OpkgComponent::Event event) { ipkgCallback(event); });
    TimerConta.start(1s);
    // Runs for a refused image too: inicio() then just leaves, so that page closes after 35
    // seconds if no key comes first.
    TimerRes.start(std::chrono::seconds(cuenta));
}

std::string FirstUpdate::archivePath() const {
    return archiveIn(backuppath).value_or(backuppath + state().backupfile);
}

std::string FirstUpdate::startText() const {
    const std::string archive = archivePath();
    const auto& waiting = state().waitingRestore;
    const std::string cut =
        !waiting           ? ""
        : waiting->putBack ? _("The restoration was cut short at the last start. Each file reads as it did before it")
                           : _("A restoration that was cut short is still to be finished, and runs again now");
    return (cut.empty() ? cut : cut + ".\n") +
           common::join({_("Found Talvoro backup file"), withSize(archive), "->" + _("Date") + ": " + getfecha(archive),
                         _("Press [OK] or [GREEN] for start restore, [RED] for cancel"),
                         '(' + _("If no key pressed restoration auto start in few seconds") + ')'},
                        "\n");
}

// Leaves paso at Countdown, so green still reaches inicio(), which leaves once incompatible is
// set. The flag also ends the ticking and keeps the arrows from holding the timer.
void FirstUpdate::refuse() {
    incompatible = true;
    text.setText(_("A new version has been detected with important changes and maybe incompatible with the previous "
                   "version.\nClean installation is required."));
    key_green.setText(_("Exit"));
    key_red.hide();
    img_red.hide();
    log.appendLine("->VERSION NO COMPATIBLE [" + getsoversion() + ']');
}

void FirstUpdate::showKeys(bool shown) {
    key_red.setVisible(shown);
    img_red.setVisible(shown);
    key_green.setVisible(shown);
    img_green.setVisible(shown);
}

// Called when the page is shown, at the ticks and at the steps, so the fetch is repeated until it
// gives a non-empty address.
void FirstUpdate::inicioMostrar() {
    if (ipmostrar.empty())
        inicializar();
}

void FirstUpdate::inicializar() {
    ipmostrar = getInfoNet();
    infoNet.setText(ipmostrar);
}

void FirstUpdate::contar() {
    if (incompatible || cuenta < 0)
        return;
    // Shows the number, then lowers it: the first tick comes after one second and shows 35, and
    // the 35th shows 1 just as TimerRes falls due.
    key_green.setText(_("Continue") + '(' + std::to_string(cuenta--) + ')');
    TimerConta.start(1s);
    inicioMostrar();
}

void FirstUpdate::cancelacuenta() {
    // Later steps run on TimerRes as well, and stopping it there would leave the wizard standing.
    // After a hold in the countdown, the restore waits for green or OK.
    if (incompatible || paso != RestoreStep::Countdown)
        return;
    TimerRes.stop();
    TimerConta.stop();
    key_green.setText(_("Continue"));
}

void FirstUpdate::cancelacuentaExt() {
    inicializar();
    cancelacuenta();
}

void FirstUpdate::aceptar() {
    // Between these two moments a timer or a callback leads to inicio(), and a key press would run
    // a step too early.
    if (paso == RestoreStep::Countdown || choosingPackages())
        inicio();
}

void FirstUpdate::keyok() {
    if (choosingPackages())
        list.toggleSelection();
    else
        aceptar();
}

void FirstUpdate::red() {
    if (choosingPackages())
        toggleall();
    else if (!installing)
        salir();
}

void FirstUpdate::toggleall() {
    list.toggleAllSelection();
}

void FirstUpdate::next() {
    if (installing)
        giveUpPackage();
    else
        red();
}

void FirstUpdate::arrow(void (gui::MenuList::*move)()) {
    if (choosingPackages())
        (list.*move)();
    else
        cancelacuenta();
}

} // namespace newfirms
