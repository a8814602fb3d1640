#pragma once

#include "gui/dialogs.h"
#include "system/log.h"
#include "system/markers.h"
#include "system/state.h"

namespace newfirms {

/// What the wizard does when its step timer fires next.
enum class RestoreStep {
    Countdown = -1,
    Announce = 0,
    Unpack = 1,
    RestartNetwork = 2,
    RefreshFeeds = 3,
    OfferPackages = 4,
    Install = 5,
    LastQuestion = 6,
};

/// The restore wizard, which a new image runs at its first start. It finds the backup archive, unpacks it over the
/// system, reinstalls the old image's plugins, repairs the settings and reboots.
///
/// The stick that flashed the image would flash it again at every start, so whichever way a first start's wizard ends,
/// it turns the force markers back.
class FirstUpdate : public gui::Screen {
public:
    explicit FirstUpdate(gui::Session& session);

    /// Takes the end of the package manager's command, and starts the next install.
    void ipkgCallback(gui::OpkgComponent::Event event);

private:
    // first_update.cpp: the first page, the countdown and the keys.
    std::string archivePath() const;
    std::string startText() const;
    void refuse();
    void showKeys(bool shown);
    void inicioMostrar();    ///< Shows the network address if it isn't known yet.
    void inicializar();      ///< Fetches and shows the network address.
    void contar();           ///< One second of the countdown.
    void cancelacuenta();    ///< Holds the countdown; later steps go on.
    void cancelacuentaExt(); ///< The same, with a fresh network address.
    void aceptar();          ///< Green: starts the restore, or the reinstall.
    void keyok();
    void red();
    void toggleall();
    void next(); ///< EXIT: as red, but gives up on what the package manager is doing.
    void arrow(void (gui::MenuList::*move)());
    bool choosingPackages() const { return paso == RestoreStep::Install && !installing; }

    // steps.cpp: from the archive to the package list.
    void inicio(); ///< Performs the step that `paso` names.
    void proceed(RestoreStep step, std::chrono::seconds delay);
    void begin();
    void announce();
    void unpack();
    void fail(const std::string& message);
    void reiniciarRed();        ///< Restarts the network.
    void seguirRed(bool resok); ///< Goes on after the network's restart.
    void refreshFeeds();
    void opkgUpdateFinished(const std::string& result, int retval);

    // reinstall.cpp: the old image's packages.
    void offerPackages();
    void showPackageList(bool shown);
    void startInstalling();
    void showProgress(bool shown);
    void installNext();
    const gui::SelectionList::Selection& currentPackage() const;
    void reportFailedPackage();
    void giveUpPackage();
    void giveUpFeeds();
    void endInstalling();

    // ending.cpp: the last questions, the settings, the force markers, and leaving early.
    /// Asks about the extra plugins, with `lead` ahead of the question.
    void finaliza(const std::string& lead = {});
    void Talvoroplug(bool res); ///< Opens their installer, if wanted.
    void comprueba();           ///< Lets the sibling plugins catch up with what was restored.
    void setSkin();             ///< Hands the plugins' restored skin settings to the running GUI.
    void askAboutWizards();
    void cancelar(bool respuesta); ///< Records whether the image's own wizards run at the next start.
    void ajustasettings();         ///< Repairs the restored settings file.
    void terminar();               ///< Turns the markers back, closes the log and reboots.
    void reboot();
    void salir();           ///< Asks whether to leave.
    void cerrar(bool resp); ///< Leaves, or goes on.
    void leave();           ///< Closes without a reboot.
    /// On a later start the markers belong to an update that is still to come, unless its archive is now used up or
    /// its restore is still to be finished.
    bool ownsMarkers() const { return state().firstrun.value || state().waitingRestore || paso > RestoreStep::Unpack; }

    /// A new name for the archive, and the log line that says it has it.
    struct Rename {
        std::string from;
        std::string to;
        std::string mark;
    };
    /// Renames the archive once the force markers are turned back; until then it waits in `pendingRename`.
    void retire(Rename rename);
    /// Deactivates and logs the force markers, and gives the archive its new name if it waits for that. `then` runs
    /// at once, or after a warning when a stick may still flash.
    void settleMarkers(const gui::Callback& then);
    /// What the user must know about a stick that may still flash, if there is one.
    std::optional<std::string> stickWarning() const;
    gui::MessageBox& ask(const std::string& question, gui::MessageOptions options, void (FirstUpdate::*reply)(bool));

    const std::string backuppath; ///< The folder of the archive and the log.
    const UpdaterLog log{backuppath};

    RestoreStep paso = RestoreStep::Countdown;
    int cuenta = 35;           ///< The seconds that the countdown shows next.
    bool incompatible = false; ///< This image takes no backup of an older one.
    bool askingToLeave = false;
    bool stepDue = false; ///< A step's time came while the user was asked whether to leave.
    std::string mensaje = _("Restoring backup data. Please Wait..."); ///< The head of the status text.
    std::string ipmostrar;                                            ///< The network address, once fetched.
    std::string markerMarks;                          ///< What was done to the force markers, for the end of the log.
    std::optional<ForceMarkers::Unsettled> unsettled; ///< A stick that may still flash, as last seen.
    std::optional<Rename> pendingRename;

    bool installing = false;
    std::vector<gui::SelectionList::Selection> ipklist; ///< The packages to reinstall.
    int ipkindex = -1;                                  ///< The one under way; -1 while the feeds are refreshed.
    int lastindex = -1;                                 ///< The last one reported as failed.
    std::vector<std::string> notInstalled; ///< The shown names of those that failed or never had their turn.

    gui::Label& key_red = add<gui::Label>("key_red", _("Cancel"));
    gui::Label& key_green = add<gui::Label>("key_green", _("Continue"));
    gui::Pixmap& img_red = add<gui::Pixmap>("img_red");
    gui::Pixmap& img_green = add<gui::Pixmap>("img_green");
    gui::Pixmap& fondoupdating = add<gui::Pixmap>("fondoupdating"); ///< The banner.
    gui::Pixmap& flecha = add<gui::Pixmap>("flecha");               ///< Its arrow, while the wizard works.
    gui::Label& text = add<gui::Label>("text");
    gui::Label& infoNet = add<gui::Label>("infoNet");
    gui::Label& text2 = add<gui::Label>("text2");
    gui::SelectionList& list = add<gui::SelectionList>("list");
    gui::ProgressBar& progreso = add<gui::ProgressBar>("progreso");
    gui::Label& percent = add<gui::Label>("percent");
    gui::Label& process = add<gui::Label>("process");
    gui::FIFOList& errors = add<gui::FIFOList>("errors");

    gui::eTimer TimerConta{[this] { contar(); }}; ///< The countdown's tick.
    gui::eTimer TimerRes{[this] { inicio(); }};   ///< The step timer.
    gui::Network iNetwork;
    gui::commands::Console CheckConsole;
    gui::OpkgComponent ipkg;
    gui::ActionMap actions;
};

} // namespace newfirms
