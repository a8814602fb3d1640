/*
 * Gathers small text helpers, a query for an entry's votes, and a few members of the catalogue and
 * file screens. The vote query builds on `devvalores` to take a pair of numbers apart.
 */
#include "uncalled.h"

#include "browser/descargas_mrv.h"
#include "catalogue/client.h"
#include "common/text.h"
#include "install/info_archivo.h"

namespace descargas {

std::string formateatextoEx(const std::string& extexto) {
    return _(quitaextension(extexto));
}

std::string nunmes(const std::string& cmes) {
    int number = 0;
    for (const char* month : {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"}) {
        // Counted before the comparison, so "MAR" matches at 3 and gives "03". A result of "01"
        // can mean January or an unknown text.
        ++number;
        if (common::lowerAscii(cmes) == month)
            return twoDigits(number);
    }
    return "01";
}

std::string _commafy(const std::string& s) {
    return groupDigits(s, "#");
}

std::array<std::int64_t, 2> devvalores(const std::string& valor) {
    // The added "_" provides a second piece even for a text without one: "12" becomes "12_", whose
    // second piece is empty, and the result is two zeros.
    const std::vector<std::string> pieces = common::split(valor + '_', "_");
    const auto first = common::parseInteger(pieces[0]);
    const auto second = common::parseInteger(pieces[1]);
    if (!first || !second)
        return {};
    return {*first, *second};
}

std::array<std::int64_t, 3> devvotosarchivos(const std::string& pcarpeta, const std::string& archivo) {
    const std::string reply = execurl({.elplugin = archivo, .lacarpeta = pcarpeta}).value_or("");
    // A failed query becomes an empty reply, which holds no download count and ends in three
    // zeros. Unusable votes cost only themselves: the downloads are still returned.
    const auto downloads = common::parseInteger(common::devStrTm(reply, "*.ndescargas*", "*"));
    if (!downloads)
        return {};
    const auto [likes, dislikes] = devvalores(common::devStrTm(reply, "*.nlikes*", "*"));
    return {likes, dislikes, *downloads};
}

void descargasMRV::instalar(int numero) {
    // `at` throws for a number outside the list, and a negative one turns into a huge index and
    // throws too.
    ask(session, _("Do you want to install?") + '\n' + listado.at(static_cast<std::size_t>(numero)).name,
        [this](bool yes) { callbackInstall(yes); });
}

void InfoArchivo::finishedIconDownload(const std::string& /*result*/, const ImagenDescargaItem& item) {
    showIcon(imagen, item.filename);
}

void InfoArchivo::errorIconDownload(const std::string& message, ImagenDescargaItem& item) {
    item.error = true;
    error(message);
}

void InfoArchivo::error(const std::string& message) {
    textodescarga.setText(message);
    imagen.hide();
}

} // namespace descargas
