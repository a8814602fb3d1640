#pragma once

#include "gui/lists.h"
#include "gui/screen.h"
#include "system/state.h"

#include <array>

namespace newfirms {

/// The updater's pages. A failure halts it: the page stays, with the failure as its text, and green starts again.
enum class UpdateStep { Halted = 0, Home = 1, Options = 2, Build = 3, Finish = 4 };

/// The values of `selusbs` that are neither a folder nor a zip.
inline constexpr const char* onlineSource = "online";
inline constexpr const char* manualSource = "NO_USB";

/// The GUI's newer online flash, which goes before the software manager's.
inline constexpr const char* flashManagerFile = "/usr/lib/enigma2/python/Screens/FlashManager.pyc";

/// The updater: lets the user choose the new image and what to keep, builds the backup, prepares the stick, and then
/// reboots or hands over to the GUI's online flash. Drawing the pages Build and Finish also does their work.
class zelNewFirms : public gui::Screen {
public:
    explicit zelNewFirms(gui::Session& session);

private:
    // updater.cpp: the keys, and what all pages share
    void iniciar();                               ///< Draws the first page when the screen first shows.
    void inicia();                                ///< OK: looks for the stick again.
    void iniciax();                               ///< TEXT: each third press opens the restore wizard.
    void avanza();                                ///< Green: one step on, or the end.
    void atras();                                 ///< Red and EXIT: one step back, or out.
    void salir();                                 ///< Leaves, asking first where that is due.
    void cancelar(bool respuesta);                ///< The answer to that question.
    void goDevice();                              ///< Yellow: opens the device chooser.
    void postDevice(const std::string& mediapat); ///< Its answer.
    void verayuda();                              ///< Blue: opens the help.
    void actualiza();                             ///< Draws the page of the current step.
    void chequea();                               ///< Reads the model and looks at its folder on the stick.
    void showHeader();
    void showKeys(const std::string& red, const std::string& green);
    void showGreenKey(bool visible);
    void showError(const std::string& text);
    void halt(const std::string& shown, const std::string& logged);
    std::optional<std::string> imageFolder() const;
    std::optional<std::string> versionOnStick() const;
    /// Empty unless a stick that the updater armed earlier may still flash the receiver and can't be reached.
    /// `advice` names its folder as "%s".
    std::string awayStickWarning(const char* advice) const;

    // choices.cpp: Home and Options
    void drawHome();
    gui::ConfigSelection imageSources() const;
    std::string describeBackupDevice();
    void drawOptions();

    // build.cpp
    void drawBuild();
    void creacopia(); ///< Builds the backup and goes on to Finish.

    // finish.cpp
    void drawFinish();
    std::string logBlock(const std::string& source, const std::string& version, const std::string& unpacked) const;
    void announceReboot();
    static void resetea(); ///< Reboots.

    // online.cpp
    void callOnline(); ///< Hands over to the GUI's online flash.
    bool xcheck_hdd(); ///< Checks that online flashing can work, and makes its folders.

    /// A step's place in the header. `reached` and `mark` show from that step on, `ahead` before it.
    struct HeaderTab {
        UpdateStep step;
        gui::Label& ahead;
        gui::Label& reached;
        gui::Pixmap& mark;
    };
    HeaderTab addTab(UpdateStep step, const std::string& caption);

    UpdateStep paso = UpdateStep::Home; ///< The current step.
    bool iniciado = false;              ///< The first page has been drawn.
    bool bloquear = false;              ///< A backup is pending or running.
    int pas = 1;                        ///< Counts the presses of TEXT.
    const bool wetek;                   ///< This receiver can only be backed up, not flashed.
    const std::string tipomodelo;       ///< The box type, for the log.
    std::string modelo = "[000]NA";     ///< The model's number and name.
    std::string numero = "000";         ///< The number alone.
    std::string mediausb;               ///< The stick's mount folder; empty without a stick.
    std::string rutausb;                ///< The model's image folder, relative to `mediausb`.
    std::string infobox;                ///< The model's flash instructions.
    std::string infousb;                ///< What that folder holds; on the page Finish, what will be installed.
    std::string textotxt;               ///< The note of the page Finish; empty until that has been drawn.

    gui::Label& txt1 = add<gui::Label>("txt1", _("Home"));
    std::array<HeaderTab, 3> tabs{addTab(UpdateStep::Options, _("Options")), addTab(UpdateStep::Build, _("Build")),
                                  addTab(UpdateStep::Finish, _("Finish"))};
    gui::Pixmap& ckfile = add<gui::Pixmap>("ckfile"); ///< A tick: the stick holds an image for this model.
    gui::ConfigList& config = add<gui::ConfigList>("config");
    gui::Label& file = add<gui::Label>("file", " ");
    gui::Label& texto =
        add<gui::Label>("texto", _("This tool makes it easy to install a new firmware keeping your settings."));
    gui::Label& key_red = add<gui::Label>("key_red", _("Cancel"));
    gui::Label& key_green = add<gui::Label>("key_green", _("Continue"));
    gui::Label& key_yellow = add<gui::Label>("key_yellow", _("Device"));
    gui::Label& key_blue = add<gui::Label>("key_blue", _("Help"));
    gui::Pixmap& img_red = add<gui::Pixmap>("img_red");
    gui::Pixmap& img_green = add<gui::Pixmap>("img_green");

    gui::ActionMap setupActions;
    gui::eTimer TimerTemp{[this] { creacopia(); }}; ///< Lets the page Build show before the backup blocks the GUI.
    gui::eTimer TimerRes{resetea};                  ///< Runs while the reboot notice shows.
};

} // namespace newfirms
