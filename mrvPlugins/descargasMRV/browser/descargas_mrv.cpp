#include "browser/descargas_mrv.h"

#include "browser/info_archivo2.h"
#include "catalogue/client.h"
#include "catalogue/commands.h"
#include "common/files.h"
#include "news/check.h"
#include "news/query.h"
#include "skins.h"
#include "suite/services.h"
#include "uncalled.h"

namespace descargas {
namespace {

constexpr int keyPriority = -2;

/// For start-up work on behalf of the menu suite: the catalogue opens whether or not that succeeds.
void ignoringFailure(void (*work)()) {
    try {
        work();
    } catch (const std::exception& error) {
        wlog(error.what());
    }
}

bool isOn(std::string_view key) {
    const auto* setting = dynamic_cast<const gui::ConfigYesNo*>(gui::config::find(key));
    return setting && setting->value;
}

/// The skin converter keeps the suite's skin list up to date. Once it has been removed, the server's list applies.
void refreshOrphanedSkinList() {
    if (!isOn("config.plugins.lorbmaster.enable") || !isOn("config.plugins.lorbmaster.ready"))
        return;
    for (const char* file : {"plugin.pyo", "plugin.so", "plugin.py"}) {
        if (common::fileExists(std::string("/usr/lib/enigma2/python/Plugins/Extensions/lorbConverter/") + file))
            return;
    }
    descargaArchivo();
    suite::definevars();
}

InfoUpdates fetchAllNews() {
    InfoUpdates news;
    for (int attempt = 0; attempt < 3 && !news.text; ++attempt) {
        devupdates(true, true); // Only for the copy that it leaves.
        news = devupdates(false);
    }
    return news;
}

} // namespace

descargasMRV::descargasMRV(gui::Session& session, std::optional<std::string> categoria,
                           const std::string& nombrecategoria)
    : Dialog(session, "descargasMRV", skins::descargasMRV.choose(_("Talvoro Downloads"))),
      setupActions(*this, {"ColorActions"}, {{"yellow", [this] { chkprivado2(); }}}, keyPriority),
      coloractions(*this, "ColorActions",
                   {{"green", [this] { votopositivo(); }, _("Send for current entry") + ": " + _("Like")},
                    {"blue", [this] { chkprivado3(); }, _("Show Talvoro News")},
                    {"yellow", [this] { key_reload(); }, _("Reload screen")}},
                   keyPriority),
      menuactions(*this, "MenuActions", {{"menu", [this] { key_menu(); }, _("Options menu")}}, keyPriority),
      directionactions(*this, "WizardActions",
                       {{"left", [this] { key_left(); }, _("Page Up")},
                        {"right", [this] { key_right(); }, _("Page Down")},
                        {"up", [this] { key_up(); }, _("Move Up")},
                        {"down", [this] { key_down(); }, _("Move Down")},
                        {"ok", [this] { bkey_ok(); }, _("View Details/Install") + " | " + _("Open category")},
                        {"back", [this] { volver(); }, _("Exit")}},
                       keyPriority),
      numberactions(*this, "NumberActions",
                    {{"0", [this] { key_buscar(); }, _("Downloads Search")},
                     {"1", [this] { key_ayuda(); }, _("Remote control help")},
                     {"2", [this] { key_inicio(); }, _("Go to") + ' ' + _("Home")},
                     {"3", [this] { key_categorias(); }, _("Go to") + ' ' + _("Categories")}},
                    keyPriority),
      categoria_ini(categoria), categoria_ini2(std::move(categoria)), categoria_ini_nombre(_(nombrecategoria)) {
    globalsession = &session;
    const ServerWait action;
    opening = action.deadline();
    if (!common::fileExists(boxInfoFile))
        ignoringFailure(suite::creamodeloinfo);
    for (gui::eTimer* timer : {state().TimerGoUpdates.get(), state().TimerMirar.get()}) {
        if (timer)
            timer->stop();
    }
    state().valor_ordenar = SortOrder::Date;

    setVisible(false, {&img_red, &key_red});
    onLayoutFinish.emplace_back([this] {
        const ServerWait resumed(*opening);
        buildList();
    });
    listaA.onSelectionChanged.emplace_back([this] { muevesel(); });
    onShow.emplace_back([this] { mostrar(); });
    pontitulo();
    ignoringFailure(refreshOrphanedSkinList);
}

void descargasMRV::pontitulo() {
    setTitle(_("Talvoro Downloads") + " :: " + devcodmodelo().name);
}

void descargasMRV::mostrar() {
    if (!infomostrado) {
        const auto action = opening ? ServerWait(*opening) : ServerWait();
        info_ini();
    }
    opening.reset();
    actualizaScrolls(instalando);
}

void descargasMRV::actualizaScrolls(bool eninfo) {
    suite::talvoroSB({.objectoself = *this, .nombrelista = "listaA", .barra = "barrapix", .altoitem = 50});
    suite::talvoroSB({.objectoself = *this, .nombrelista = "barrapix3", .barra = "barrapix3", .altoitem = 50});
    if (eninfo || !modoarchivo)
        setVisible(false, {&barrapix_arr, &barrapix_abj});
    setVisible(eninfo, {&barrapix3_arr, &barrapix3_abj});
}

void descargasMRV::info_ini(bool forzar) {
    const ServerWait action;
    std::optional<std::string>& pending = state().actualizarTXT;
    const InfoUpdates news = fetchAllNews();
    pending = news.date;
    if (!news.text) {
        if (forzar)
            tell(session, noAnswerText(), gui::MessageBox::TYPE_ERROR);
        return;
    }
    infomostrado = true;
    const bool unseen = hayUpdates(news.date);
    if (!pending)
        pending = currentNewsDate();
    guardatxt();
    if (unseen || forzar)
        session.open<InfoArchivo2>(_("Talvoro News"), *news.text);
}

void descargasMRV::exit() {
    if (takenByInstall())
        return;
    State& plugin = state();
    if (plugin.morvoupdates.value != "0")
        armNextCheck();
    plugin.listaini.reset();
    plugin.listacarpetas.reset();
    plugin.anteriorlistado.reset();
    close(true);
}

const ListadoItem* descargasMRV::selectedRow() const {
    const auto index = static_cast<std::size_t>(listaA.getSelectionIndex());
    return index < listado.size() ? &listado[index] : nullptr;
}

const ListadoItem* descargasMRV::selectedEntry() const {
    const ListadoItem* row = selectedRow();
    return row && row->isFile() ? row : nullptr;
}

} // namespace descargas
