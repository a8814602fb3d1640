#include "browser/descargas_mrv.h"

#include "catalogue/listing.h"

#include <array>

namespace descargas {
namespace {

struct SortRow {
    SortOrder order;
    const char* answer;
    const char* key;
};

constexpr std::array<SortRow, 4> sortRows{{{SortOrder::Date, "fecha", "5"},
                                           {SortOrder::Likes, "likes", "6"},
                                           {SortOrder::Downloads, "descargas", "7"},
                                           {SortOrder::Name, "nombre", "8"}}};

struct Menu {
    void add(std::string label, std::string answer, std::string key = {}) {
        rows.push_back({std::move(label), std::move(answer)});
        keys.push_back(std::move(key));
    }
    void separate() { add(std::string(168, '-'), ""); }

    std::vector<gui::Choice> rows;
    std::vector<std::string> keys;
};

} // namespace

void descargasMRV::key_menu() {
    if (takenByInstall())
        return;
    Menu menu;
    menu.add(_("Downloads Search") + ' ', "search", "0");
    menu.add(_("Remote control help") + ' ', "help", "1");
    menu.separate();
    menu.add(_("Reload screen") + ' ', "reload", "yellow");
    menu.add(_("Go to") + ' ' + _("Home") + ' ', code::home, "2");
    menu.add(_("Go to") + ' ' + _("Categories") + ' ', code::categories, "3");
    if (categoria_ini2) {
        const std::string way = Breadcrumb::categories().text() + levelSeparator + categoria_ini_nombre;
        menu.add(_("Go to") + ' ' + formateatitulo(way) + ' ', "catini", "4");
    }
    menu.separate();
    if (numarc > 0) {
        const std::string prefix = (carpeta.empty() ? _("Show on home") : _("Order by")) + ' ';
        for (const auto& [order, answer, key] : sortRows) {
            if (order != SortOrder::Name || !carpeta.empty())
                menu.add(prefix + orderName(order) + dev_valorOrdenar(order) + ' ', answer, key);
        }
        menu.separate();
    }
    menu.add(guiDownloadsTitle() + ' ', "opdwn");
    menu.separate();
    if (const ListadoItem* entry = selectedEntry(); entry && !votados.contains(entry->code)) {
        menu.add(_("Like") + " -> " + formateatexto(entry->name), "votopos", "green");
        menu.separate();
    }
    menu.add(_("Show Talvoro News") + ' ', "updatelog", "blue");
    session.openWithCallback<gui::ChoiceBox>([this](const std::optional<gui::Choice>& answer) { cbkmenu(answer); },
                                             _("Talvoro Downloads") + ' ' + _("Options"), menu.rows, menu.keys);
}

void descargasMRV::cbkmenu(const std::optional<gui::Choice>& answer) {
    const std::string chosen = answer ? answer->value : "";
    if (chosen == "search")
        key_buscar();
    else if (chosen == "help")
        key_ayuda();
    else if (chosen == "reload")
        key_reload();
    else if (chosen == code::home)
        key_inicio();
    else if (chosen == code::categories)
        key_categorias();
    else if (chosen == "catini")
        showStartCategory(false);
    else if (chosen == "opdwn")
        buildList(code::guiDownloads, guiDownloadsTitle());
    else if (chosen == "votopos")
        votopositivo();
    else if (chosen == "updatelog")
        chkprivado3();

    for (const SortRow& row : sortRows) {
        if (chosen == row.answer) {
            state().valor_ordenar = row.order;
            key_reload();
        }
    }
}

std::string descargasMRV::dev_valorOrdenar(SortOrder order) const {
    const SortOrder chosen = state().valor_ordenar;
    const SortOrder inForce = carpeta.empty() && chosen == SortOrder::Name ? SortOrder::Date : chosen;
    return order == inForce ? "(*)" : "";
}

} // namespace descargas
