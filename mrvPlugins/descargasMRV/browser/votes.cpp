#include "browser/descargas_mrv.h"

#include "catalogue/client.h"

#include <algorithm>
#include <limits>

namespace descargas {
namespace {

/// Folders and entries are numbered apart, so a folder may have the same code.
ListadoItem* findEntry(std::vector<ListadoItem>& rows, const std::string& code) {
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const ListadoItem& row) { return row.isFile() && row.code == code; });
    return found == rows.end() ? nullptr : &*found;
}

std::string plusOne(const std::string& count) {
    return std::to_string(std::min(countOf(count), std::numeric_limits<std::int64_t>::max() - 1) + 1);
}

} // namespace

/// Tells the user when the selected entry has had this receiver's vote.
const ListadoItem* descargasMRV::entryToLike() {
    const ListadoItem* entry = selectedEntry();
    if (!entry || !votados.contains(entry->code))
        return entry;
    tell(session, _("Only can vote one time!"), gui::MessageBox::TYPE_INFO, 8);
    return nullptr;
}

void descargasMRV::votopositivo() {
    if (takenByInstall())
        return;
    if (const ListadoItem* entry = entryToLike()) {
        ask(session,
            _("Do you want to send 'Like' valoration for this entry?") + "\n[" + formateatexto(entry->name) + ']',
            [this](bool yes) { cbvotopositivo(yes); });
    }
}

void descargasMRV::cbvotopositivo(bool respuesta) {
    const ListadoItem* entry = respuesta ? entryToLike() : nullptr;
    if (!entry)
        return;
    if (votaftp(carpeta, entry->code, 1).value_or("").empty()) {
        tell(session, _("Unable to send request!\nTry again later."), gui::MessageBox::TYPE_ERROR);
        return;
    }
    votados.add(entry->code);
    actualizadatolista(Counter::Likes, entry->code);

    const std::string liked = _("Like") + " - " + formateatexto(entry->name);
    const std::string thanks = _("Valoration submited.\nThanks for participate!");
    tell(session, liked + '\n' + thanks, gui::MessageBox::TYPE_INFO, 6);
    key_help.setText(liked + ' ' + thanks);
}

void descargasMRV::actualizadatolista(Counter nombre, const std::string& id) {
    const auto counter = nombre == Counter::Likes      ? &ListadoItem::likes
                         : nombre == Counter::Dislikes ? &ListadoItem::dislikes
                                                       : &ListadoItem::downloads;
    ListadoItem* shown = findEntry(listado, id);
    if (shown)
        shown->*counter = plusOne(shown->*counter);
    std::optional<ContenidoCarpeta>& home = state().listaini;
    if (ListadoItem* cached = home ? findEntry(home->rows, id) : nullptr)
        cached->*counter = shown ? shown->*counter : plusOne(cached->*counter);
    crealistado();
}

} // namespace descargas
