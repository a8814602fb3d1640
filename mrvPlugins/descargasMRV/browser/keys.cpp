#include "browser/descargas_mrv.h"

#include "catalogue/listing.h"
#include "common/text.h"
#include "gui/plugin.h"
#include "install/info_archivo.h"
#include "suite/services.h"

namespace descargas {

bool descargasMRV::takenByInstall() {
    if (!instalando)
        return false;
    desins();
    return true;
}

void descargasMRV::bkey_ok() {
    if (takenByInstall() || !selectedRow())
        return;
    const ListadoItem row = *selectedRow(); // A copy: the listing is about to be replaced.
    if (row.code == code::home || row.code == code::categories || row.code == code::back) {
        buildList(row.code, row.name);
    } else if (row.code == code::retry) {
        session.open<gui::MessageBox>(_("Retring server conection..."), gui::MessageBox::TYPE_INFO,
                                      gui::MessageOptions{.timeout = 4});
        timerReload.startLongTimer(std::chrono::seconds(1));
    } else if (row.code == code::guiDownloads) {
        buildList(row.code, guiDownloadsTitle());
    } else if (row.code == code::pluginManager || row.code == code::downloadBrowser) {
        abreopenpli(row.code);
    } else if (row.code == "opsu") {
        return; // Reserved for a third tool.
    } else if (row.isFile()) {
        key_info();
    } else {
        if (isSearch(lugar.text()))
            lugar = Breadcrumb::categories();
        buildList(row.code, row.name);
    }
}

void descargasMRV::key_up() {
    if (instalando)
        key_left();
    else
        listaA.up();
}

void descargasMRV::key_down() {
    if (instalando)
        key_right();
    else
        listaA.down();
}

void descargasMRV::key_left() {
    if (!instalando)
        listaA.pageUp();
    else if (!bloqueado)
        textoinfo.pageUp();
}

void descargasMRV::key_right() {
    if (!instalando)
        listaA.pageDown();
    else if (!bloqueado)
        textoinfo.pageDown();
}

void descargasMRV::volver() {
    if (!takenByInstall())
        ask(session, _("Do you want to exit?"), [this](bool yes) { callbackSetSalir(yes); });
}

void descargasMRV::callbackSetSalir(bool respuesta) {
    if (respuesta)
        exit();
}

void descargasMRV::key_inicio() {
    if (!bloqueado)
        buildList();
}

void descargasMRV::key_categorias() {
    if (!bloqueado)
        buildList(code::categories, Breadcrumb::categories().text());
}

void descargasMRV::key_reload() {
    if (!bloqueado)
        buildList(lugar.folder(), lugar.text(), true);
}

void descargasMRV::key_ayuda() {
    session.openWithCallback<gui::HelpMenu>(cbhelp, helpList);
}

void descargasMRV::key_buscar() {
    if (bloqueado)
        return;
    session.openWithCallback<suite::mrvVirtualKeyboard>(
        [this](const std::optional<std::string>& term) { nuevaBcb(term); }, _("Search download") + ':', busqueda);
}

void descargasMRV::nuevaBcb(const std::optional<std::string>& ernombre) {
    if (!ernombre || ernombre->empty())
        return;
    busqueda = *ernombre;
    if (common::charCount(busqueda) >= 3)
        buildList(busqueda, searchTitle(busqueda));
    else
        tell(session, _("The search term must be at least 3 characters!"), gui::MessageBox::TYPE_INFO, 8);
}

void descargasMRV::chkprivado2() {
    if (!instalando)
        key_reload();
    else if (!bloqueado)
        session.open<gui::TryQuitMainloop>(gui::TryQuitMainloop::RestartGui);
}

void descargasMRV::chkprivado3() {
    if (!bloqueado)
        info_ini(true);
}

void descargasMRV::key_info() {
    const ListadoItem* entry = selectedEntry();
    if (bloqueado || !entry)
        return;
    session.openWithCallback<InfoArchivo>([this](DetailAnswer answer) { cbinfo(answer); }, votados, *entry);
}

void descargasMRV::cbinfo(DetailAnswer respuesta) {
    if (respuesta == DetailAnswer::Install)
        callbackInstall(true);
    else if (respuesta == DetailAnswer::Like)
        votopositivo();
}

void descargasMRV::abreopenpli(const std::string& cual) {
    try {
        const gui::ExternalScreen tool =
            cual == code::pluginManager
                ? gui::findScreen("Plugins.SystemPlugins.SoftwareManager.plugin", "PluginManager")
                : gui::findScreen("Screens.PluginBrowser", "PluginDownloadBrowser");
        if (tool) {
            tool(session, {}, {});
            return;
        }
    } catch (const std::exception& error) {
        wlog(error.what());
    }
    tell(session, withGuiName(_("Unable to find openPLI software manager!!!")), gui::MessageBox::TYPE_ERROR);
}

} // namespace descargas
