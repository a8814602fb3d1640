#include "browser/breadcrumb.h"

#include "catalogue/listing.h"
#include "common/text.h"
#include "state.h"

namespace descargas {

Breadcrumb Breadcrumb::categories() {
    Breadcrumb way;
    way.ids = {code::categories};
    way.names = {'<' + _("Categories") + '>'};
    return way;
}

void Breadcrumb::open(const std::string& folder, const std::string& title) {
    if (isHome(folder)) {
        *this = {};
    } else if (folder == code::back && depth() > 1) {
        ids.pop_back();
        names.pop_back();
    } else if (folder == code::back) {
        *this = categories();
    } else if (depth() > 0 && title == text()) {
        ids.back() = folder;
    } else if (folder == code::categories || folder == code::guiDownloads || isSearch(title)) {
        ids = {folder};
        names = {title};
    } else {
        ids.push_back(folder);
        constexpr std::size_t longestName = 200; // More than a title shows, and a server can nest folders without end.
        names.push_back(common::firstChars(title, longestName));
    }
}

std::string Breadcrumb::text() const {
    return common::join(names, levelSeparator);
}

std::string formateatitulo(std::string texto) {
    std::erase_if(texto, [](char byte) { return byte == '<' || byte == '>'; });
    texto = common::replaceAll(texto, levelSeparator, " >> ");
    return common::charCount(texto) > 1 ? " :: " + texto : texto;
}

} // namespace descargas
