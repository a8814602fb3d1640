#include "browser/descargas_mrv.h"

#include "catalogue/picons.h"

namespace descargas {

void descargasMRV::callbackInstall(bool respuesta) {
    const ListadoItem* entry = selectedEntry();
    if (!respuesta || bloqueado || !entry)
        return;
    if (entry->category != category::picons) {
        openInstallView(*entry);
        return;
    }
    std::vector<gui::Choice> folders;
    for (const std::string& folder : piconFolders())
        folders.push_back({folder, folder});
    session.openWithCallback<gui::ChoiceBox>(
        [this](const std::optional<gui::Choice>& answer) { callbackInstallPicon(answer); },
        _("Select picon path to install"), folders);
}

void descargasMRV::callbackInstallPicon(const std::optional<gui::Choice>& respuesta) {
    const ListadoItem* entry = selectedEntry();
    if (!respuesta || bloqueado || !entry)
        return;
    picon = respuesta->value;
    openInstallView(*entry);
    setVisible(true, {&key_yellow, &img_yellow});
}

void descargasMRV::openInstallView(const ListadoItem& entry) {
    plan = planInstall(entry, picon);
    instalando = true;
    bloqueado = true;
    textoinfo.show();
    showReport("\n\n" + _("Wait..."));
    setVisible(false, {&listaA, &img_fondo, &key_green, &img_green, &key_blue, &key_options, &img_ok, &key_ok});
    paso = InstallStep::DownloadHeader;
    pinfo.clear();
    TimerTemp.start(tiempotimer);
}

void descargasMRV::desins() {
    if (bloqueado)
        return;
    instalando = false;
    textoinfo.hide();
    setVisible(true, {&listaA, &img_fondo, &key_blue, &key_options});
    modo.setText(titulo);
    actualizaScrolls();
    muevesel();
}

void descargasMRV::showReport(const std::string& text) {
    textoinfo.setText(text);
    actualizaScrolls(true);
}

void descargasMRV::showReportEnd(const std::string& text) {
    showReport(text);
    textoinfo.lastPage();
}

} // namespace descargas
