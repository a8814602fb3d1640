#include "updater/updater.h"

#include "common/files.h"
#include "common/text.h"
#include "gui/dialogs.h"
#include "gui/system.h"
#include "restore/first_update.h"
#include "skins.h"
#include "suite/services.h"
#include "system/device_folder.h"
#include "system/devices.h"
#include "system/log.h"
#include "system/markers.h"
#include "system/models.h"
#include "updater/device_chooser.h"
#include "updater/help.h"

namespace newfirms {
namespace {

UpdateStep movedBy(UpdateStep step, int distance) {
    return static_cast<UpdateStep>(static_cast<int>(step) + distance);
}

} // namespace

zelNewFirms::zelNewFirms(gui::Session& session)
    : Screen(session, "zelNewFirms", skinWithPictures(skins::zelNewFirms, _("Talvoro updates wizard"))),
      wetek(gui::getBoxType() == "wetekplay"), tipomodelo(suite::tipoModelo(false)), mediausb(SearchUSBcanidate()),
      setupActions(*this, {"SetupActions", "ColorActions", "InfobarTeletextActions"},
                   {{"red", [this] { atras(); }},
                    {"cancel", [this] { atras(); }},
                    {"green", [this] { avanza(); }},
                    {"yellow", [this] { goDevice(); }},
                    {"blue", [this] { verayuda(); }},
                    {"ok", [this] { inicia(); }},
                    {"startTeletext", [this] { iniciax(); }}},
                   -2) {
    if (getRutaBk())
        createBackupFolder();
    ckfile.hide();
    config.hide();
    showHeader();
    onShow.emplace_back([this] { iniciar(); });
}

zelNewFirms::HeaderTab zelNewFirms::addTab(UpdateStep step, const std::string& caption) {
    const std::string number = std::to_string(static_cast<int>(step));
    return {.step = step,
            .ahead = add<gui::Label>("txt" + number, caption),
            .reached = add<gui::Label>("txt" + number + 'b', caption),
            .mark = add<gui::Pixmap>("img" + number)};
}

void zelNewFirms::iniciar() {
    if (!iniciado)
        actualiza();
    iniciado = true;
}

void zelNewFirms::inicia() {
    if (paso != UpdateStep::Home)
        return;
    mediausb = SearchUSBcanidate();
    actualiza();
}

void zelNewFirms::iniciax() {
    if (pas++ < 3)
        return;
    pas = 1;
    session.open<FirstUpdate>();
}

void zelNewFirms::avanza() {
    if (bloquear)
        return;
    if (paso != UpdateStep::Finish) {
        paso = movedBy(paso, 1);
        if (state().verde)
            actualiza();
        else
            salir();
    } else if (wetek) {
        salir();
    } else if (state().selusbs->value == onlineSource) {
        callOnline();
    } else {
        announceReboot();
    }
}

void zelNewFirms::atras() {
    if (paso != UpdateStep::Options && paso != UpdateStep::Build) {
        salir();
        return;
    }
    TimerTemp.stop();
    bloquear = false;
    paso = movedBy(paso, -1);
    actualiza();
}

void zelNewFirms::salir() {
    const auto ask = [this](const std::string& question, const std::string& title) {
        session
            .openWithCallback<gui::MessageBox>([this](bool answer) { cancelar(answer); }, question,
                                               gui::MessageBox::TYPE_YESNO)
            .setTitle(title);
    };
    if (bloquear) {
        ask(_("Backup operation is in progress. Cancel now?"), _("Exit and Cancel"));
    } else if (paso != UpdateStep::Finish) {
        close();
    } else if (wetek) {
        session.open<gui::MessageBox>(_("Backup complete. Exiting..."), gui::MessageBox::TYPE_INFO,
                                      gui::MessageOptions{.timeout = 5});
        close();
    } else {
        ask(_("Do you want to proceed with the installation later and exit without updating?"),
            _("Exit and flash later"));
    }
}

void zelNewFirms::cancelar(bool respuesta) {
    if (!respuesta)
        return;
    TimerTemp.stop();
    close();
}

void zelNewFirms::goDevice() {
    if (state().selectdevice)
        session.openWithCallback<getDevices>([this](const std::string& mount) { postDevice(mount); });
}

void zelNewFirms::postDevice(const std::string& mediapat) {
    useDevice(mediapat);
    createBackupFolder();
    actualiza();
}

void zelNewFirms::verayuda() {
    session.open<zelNewFirmsAyuda>(infobox);
}

void zelNewFirms::actualiza() {
    state().verde = true;
    chequea();
    key_yellow.hide();
    switch (paso) {
    case UpdateStep::Home:
        return drawHome();
    case UpdateStep::Options:
        return drawOptions();
    case UpdateStep::Build:
        return drawBuild();
    case UpdateStep::Finish:
        return drawFinish();
    case UpdateStep::Halted:
        return;
    }
}

void zelNewFirms::chequea() {
    if (const auto information = common::readFile("/usr/bin/Talvoro.info")) {
        modelo = common::replaceAll(*information, "\n", "");
        numero = common::devStrTm(modelo, "[", "]");
    }
    const ModelEntry model = infoboxnum(numero);
    rutausb = model.rutausb;
    infobox = model.infobox;

    if (rutausb.empty()) {
        infousb = infobox.empty() ? _("Follow the manufacturer's instructions for your receiver") : "";
    } else if (const auto version = versionOnStick()) {
        if (!version->empty())
            infousb = mediausb + rutausb + '/' + *version;
        ckfile.show();
    } else {
        infousb = _("Enter the new firm in usb stick") + ' ' + rutausb;
    }
}

/// Nothing without a stick: `rutausb` alone would name a folder in the GUI's working folder.
std::optional<std::string> zelNewFirms::imageFolder() const {
    return mediausb.empty() ? std::nullopt : std::optional(mediausb + rutausb);
}

std::string zelNewFirms::awayStickWarning(const char* advice) const {
    const auto folder = ForceMarkers::away(UpdaterLog(state().backuppath));
    return folder ? '\n' + awayWarning() + '\n' + awayAdvice(*folder, advice) : "";
}

/// Nothing when the image folder has no version file. It counts only as a plain file, in a folder that is reached
/// without following a link: a fifo would never end.
std::optional<std::string> zelNewFirms::versionOnStick() const {
    const auto folder = imageFolder();
    const auto opened = folder ? DeviceFolder::open(*folder) : std::nullopt;
    if (!opened || !opened->holdsFile("imageversion"))
        return std::nullopt;
    return usbImageVersion(*opened);
}

void zelNewFirms::showHeader() {
    for (const HeaderTab& tab : tabs) {
        tab.ahead.setVisible(paso < tab.step);
        tab.reached.setVisible(paso >= tab.step);
        tab.mark.setVisible(paso >= tab.step);
    }
}

void zelNewFirms::showKeys(const std::string& red, const std::string& green) {
    key_red.setText(red);
    key_green.setText(green);
    showGreenKey(true);
    key_blue.show();
}

void zelNewFirms::showGreenKey(bool visible) {
    key_green.setVisible(visible);
    img_green.setVisible(visible);
}

void zelNewFirms::showError(const std::string& text) {
    session.open<gui::MessageBox>(text, gui::MessageBox::TYPE_ERROR);
}

void zelNewFirms::halt(const std::string& shown, const std::string& logged) {
    paso = UpdateStep::Halted;
    UpdaterLog(state().backuppath).appendError(logged);
    texto.setText(shown);
    showError(shown);
}

} // namespace newfirms
