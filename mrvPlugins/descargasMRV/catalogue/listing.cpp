#include "catalogue/listing.h"

#include "catalogue/client.h"
#include "catalogue/format.h"
#include "common/text.h"
#include "state.h"

#include <map>

namespace descargas {
namespace {

using Rows = std::vector<ListadoItem>;

/// The count that the cached Home listing reports, whatever it holds.
constexpr int filesAtHome = 25;

std::string searchMarker() {
    return _("Search of") + " [";
}

ListadoItem homeRow() {
    return navigationRow(_("Home"), code::home);
}

/// The lines of a reply's section that are long enough to hold a field. Nothing for more than `most`, or one too long.
std::optional<std::vector<std::string_view>> linesOf(std::string_view section, std::size_t most) {
    std::vector<std::string_view> lines;
    while (!section.empty()) {
        const std::string_view line = common::takeLine(section);
        // No character takes more than four bytes.
        constexpr std::size_t shortest = 6;
        if (common::charCount(line.substr(0, shortest * 4)) < shortest)
            continue;
        if (lines.size() == most || line.size() > longestLine)
            return std::nullopt;
        lines.push_back(line);
    }
    return lines;
}

ListadoItem fileRow(std::string_view line, bool withFolderName) {
    return {.kind = ListadoItem::Kind::File,
            .code = devDato(line, "id"),
            .name = devDato(line, "nombre") + (withFolderName ? " | " + devDato(line, "carpeta") : ""),
            .file = devDato(line, "archivo"),
            .category = devDato(line, "idcat"),
            .size = countOf(devDato(line, "tamano")),
            .date = devDato(line, "fecha"),
            .likes = devDato(line, "nlikes"),
            .downloads = devDato(line, "ndescargas")};
}

std::string orderField(bool atHome) {
    switch (state().valor_ordenar) {
    case SortOrder::Likes:
        return "&ordenar=likes";
    case SortOrder::Downloads:
        return "&ordenar=descargas";
    case SortOrder::Name:
        return atHome ? "" : "&ordenar=nombre";
    case SortOrder::Date:
        break;
    }
    return {};
}

/// Asks for a folder, a search, or with an empty `folder` for Home.
std::optional<ListingReply> request(const std::string& folder, bool search) {
    std::string query = userField() + queryField("version", getVersion());
    if (search || !folder.empty())
        query += queryField(search ? "buscar" : "categoria", folder);
    query += languageField() + orderField(folder.empty()) + modelAndStampFields();
    const auto reply = execurlext("datosg.php", query, largestListing);
    if (!reply)
        return std::nullopt;
    return parseListing(*reply, search || folder.empty());
}

Rows sortedByName(Rows folders) {
    std::multimap<std::string, ListadoItem> byName;
    for (ListadoItem& folder : folders) {
        std::string key = common::upper(_(folder.name));
        byName.emplace(std::move(key), std::move(folder));
    }
    folders.clear();
    for (auto& [key, folder] : byName)
        folders.push_back(std::move(folder));
    return folders;
}

void append(Rows& rows, Rows more) {
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

int countRows(const Rows& rows) {
    return static_cast<int>(rows.size());
}

/// Home's reply also brings the categories, so it fills both caches.
ContenidoCarpeta homeListing(ListingReply reply) {
    const int categories = countRows(reply.folders);
    ContenidoCarpeta home{
        categories + 1,
        countRows(reply.files),
        {navigationRow(_("Categories"), code::categories), navigationRow(guiDownloadsTitle(), code::guiDownloads)}};
    append(home.rows, std::move(reply.files));
    reply.folders.push_back(homeRow());
    state().listaini = ContenidoCarpeta{0, filesAtHome, home.rows};
    state().listacarpetas = ContenidoCarpeta{categories, 0, sortedByName(std::move(reply.folders))};
    return home;
}

ContenidoCarpeta folderListing(ListingReply reply, bool nested) {
    ContenidoCarpeta listing{countRows(reply.folders), countRows(reply.files)};
    listing.rows.reserve(2 + reply.folders.size() + reply.files.size());
    listing.rows.push_back(homeRow());
    if (nested)
        listing.rows.push_back(navigationRow(_("Back"), code::back));
    append(listing.rows, sortedByName(std::move(reply.folders)));
    append(listing.rows, std::move(reply.files));
    return listing;
}

ContenidoCarpeta guiDownloadsListing() {
    return {2,
            0,
            {homeRow(),
             {.code = code::downloadBrowser, .name = withGuiName(_("openPLI Downloads (Plugins/Extensions/Skins)"))},
             {.code = code::pluginManager, .name = withGuiName(_("openPLI Manage Plugins/Extensions"))}}};
}

} // namespace

std::string searchTitle(const std::string& term) {
    return searchMarker() + term + ']';
}

bool isSearch(std::string_view breadcrumb) {
    return common::contains(breadcrumb, searchMarker());
}

std::string guiDownloadsTitle() {
    return withGuiName(_("openPLI downloads"));
}

std::string orderName(SortOrder order) {
    switch (order) {
    case SortOrder::Likes:
        return _("Top Rated");
    case SortOrder::Downloads:
        return _("Top Downloads");
    case SortOrder::Name:
        return _("Name of download");
    case SortOrder::Date:
        break;
    }
    return _("Latest Downloads");
}

ListadoItem navigationRow(const std::string& label, const char* code) {
    return {.code = code, .name = '<' + label + '>'};
}

std::optional<ListingReply> parseListing(std::string_view reply, bool withFolderNames) {
    const std::string_view folderSection = common::textBetween(reply, ".categorias:|:", ":|:.categoriasfin:|:");
    const std::string_view fileSection = common::textBetween(reply, ".categoriasfin:|:", "categoriasfin2:|:");
    const auto folders = linesOf(folderSection, mostRows);
    const auto files = folders ? linesOf(fileSection, mostRows - folders->size()) : std::nullopt;
    if (!files)
        return std::nullopt;
    ListingReply listing;
    for (const std::string_view line : *folders) {
        listing.folders.push_back(
            {.code = devDato(line, "id"), .name = devDato(line, "nombre"), .entries = devDato(line, "numero")});
    }
    listing.files.reserve(files->size());
    for (const std::string_view line : *files)
        listing.files.push_back(fileRow(line, withFolderNames));
    return listing;
}

std::optional<ContenidoCarpeta> devUrlContenido(const std::string& pcarpeta, const std::string& nombretit,
                                                bool siforzar) {
    State& plugin = state();
    const bool atHome = isHome(pcarpeta);
    const bool nested = common::contains(nombretit, levelSeparator);
    if (siforzar)
        plugin.listaini.reset();

    if (atHome && plugin.listaini)
        return plugin.listaini;
    if (pcarpeta == code::back && nested)
        return plugin.anteriorlistado;
    if ((pcarpeta == code::categories || pcarpeta == code::back) && plugin.listacarpetas)
        return plugin.listacarpetas;
    if (pcarpeta == code::guiDownloads)
        return guiDownloadsListing();

    auto reply = request(atHome ? "" : pcarpeta, isSearch(nombretit));
    if (!reply)
        return std::nullopt;
    return atHome ? homeListing(std::move(*reply)) : folderListing(std::move(*reply), nested);
}

bool isHome(std::string_view folder) {
    return folder.empty() || folder == "1" || folder == code::home;
}

} // namespace descargas
