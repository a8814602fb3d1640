#include "browser/descargas_mrv.h"

#include "catalogue/client.h"
#include "catalogue/listing.h"
#include "common/text.h"

namespace descargas {
namespace {

/// Places further down than this don't replace the listing that is kept for the step back.
constexpr std::size_t deepestCached = 3;

std::string helpForEntry(const ListadoItem& entry) {
    std::string likes = devLikes(countOf(entry.likes));
    if (!likes.empty())
        likes += ' ' + _("likes");
    return _("Size of file") + ": " + common::Humanizer(entry.size) + " | " + _("Number of Downloads") + ": " +
           FormatWithCommas(entry.downloads) + likes + '\n' + _("Select entry and press [OK] for install.");
}

std::string helpForFolder(const std::string& id) {
    if (id == code::retry)
        return _("Press [OK] to retry");
    if (id == code::home)
        return _("Press [OK] to go Home");
    if (id == code::categories)
        return _("Press [OK] to obtain the list of categories");
    if (id == code::back)
        return _("Press [OK] to go back");
    if (id == code::guiDownloads)
        return withGuiName(_("Press [OK] to go openPLI plugins/extensions download options"));
    return _("Press [OK] for go to selected item");
}

} // namespace

void descargasMRV::buildList(const std::string& folder, const std::string& title, bool forzar) {
    const ServerWait action;
    if (isHome(folder) && categoria_ini) {
        categoria_ini.reset();
        devUrlContenido({}, {}, forzar); // Only for the caches that it fills.
        showStartCategory(forzar);
    } else {
        showPlace(folder, title, forzar);
    }
}

void descargasMRV::showStartCategory(bool forzar) {
    lugar = Breadcrumb::categories();
    if (categoria_ini_nombre.empty())
        categoria_ini_nombre = lugar.text();
    showPlace(categoria_ini2.value_or(""), categoria_ini_nombre, forzar);
}

void descargasMRV::showPlace(const std::string& folder, const std::string& title, bool forzar) {
    if (instalando)
        desins();
    setVisible(false, {&img_green, &key_green, &img_ok, &key_ok, &key_yellow, &img_yellow, &textoinfo});
    listaA.setList({});
    key_mode.setText(" ");
    key_help.setText(" ");

    const bool stepBack = folder == code::back;
    lugar.open(folder, title);
    carpeta = lugar.folder();
    const bool cached = stepBack && lugar.depth() > 1 && cachedPlace == Place(lugar, state().valor_ordenar);
    auto listing = devUrlContenido(cached ? code::back : carpeta, lugar.text(), forzar);
    modoarchivo = true;
    if (!listing) {
        showNoAnswer();
        return;
    }
    if (isSearch(lugar.text()))
        tellAboutMatches(listing->rows.size());
    keepListing(std::move(*listing), forzar);
    titulo = titleLine();
    modo.setText(titulo);
    crealistado();
}

void descargasMRV::showNoAnswer() {
    textoinfo.show();
    textoinfo.setText("\n\n\n\n\n\n" + noAnswerText());
    listado = {navigationRow(_("Retry"), code::retry), navigationRow(guiDownloadsTitle(), code::guiDownloads)};
    numcar = 0;
    numarc = 0;
    shownPlace.reset();
    modo.setText(' ' + _("URL Request error. Check internet conection."));
    crealistado();
}

void descargasMRV::tellAboutMatches(std::size_t rows) {
    const auto inform = [this](const std::string& text, int timeout) {
        session.open<gui::MessageBox>(text + "\n[" + carpeta + ']', gui::MessageBox::TYPE_INFO,
                                      gui::MessageOptions{.timeout = timeout});
    };
    const std::string tooMany =
        _("Found more than 60 matches.\nIt shows only the first 60 results.\nUse search terms more restrictive than");
    if (rows <= 1)
        inform(_("No matches found for:"), 12);
    else if (rows > 60)
        inform(tooMany + ':', 15);
}

void descargasMRV::keepListing(ContenidoCarpeta listing, bool forzar) {
    if (shownPlace && lugar.depth() <= deepestCached && !forzar) {
        state().anteriorlistado = ContenidoCarpeta{numcar, numarc, std::move(listado)};
        cachedPlace = shownPlace;
    }
    shownPlace = Place(lugar, state().valor_ordenar);
    numcar = listing.folders;
    numarc = listing.files;
    listado = std::move(listing.rows);
}

std::string descargasMRV::titleLine() const {
    const SortOrder order = state().valor_ordenar;
    if (carpeta.empty()) {
        const bool ranked = order == SortOrder::Likes || order == SortOrder::Downloads;
        return "  " + _("Home") + " :: " + (ranked ? orderName(order) : _("Recent Downloads"));
    }
    std::string line = ' ' + formateatitulo(lugar.text());
    if (numcar > 0)
        line += " :: " + std::to_string(numcar) + ' ' + _("Folder(s)");
    if (numarc > 0)
        line += " :: " + std::to_string(numarc) + ' ' + _("File(s)") + " | " + _("by") + ' ' + orderName(order);
    const std::string trimmed = common::trim(line);
    return trimmed.starts_with("::") ? trimmed.substr(2) : line;
}

void descargasMRV::crealistado() {
    listaA.setList(buildRows(listado, carpeta, instalados, votados));
    setVisible(true, {&listaA, &img_fondo});
    actualizaScrolls();
    muevesel();
}

void descargasMRV::muevesel() {
    const ListadoItem* row = selectedRow();
    if (!row)
        return;
    if (!row->isFile()) {
        key_help.setText(helpForFolder(row->code));
        setVisible(false, {&key_green, &img_green, &img_ok, &key_ok});
        return;
    }
    const bool liked = votados.contains(row->code);
    setVisible(liked, {&img_red, &key_red});
    setVisible(!liked, {&img_green, &key_green});
    setVisible(true, {&img_ok, &key_ok});
    setVisible(false, {&img_yellow, &key_yellow});
    key_help.setText(helpForEntry(*row));
}

} // namespace descargas
