#pragma once

#include "catalogue/item.h"

#include <optional>
#include <string_view>

/// The listings of the catalogue: Home, the categories, a folder, a search, and the folder of the GUI's own tools.
namespace descargas {

/// Stands between the names of a breadcrumb.
inline constexpr const char* levelSeparator = "/*/";

/// The breadcrumb of a search for `term`, and whether a breadcrumb is that of a search.
std::string searchTitle(const std::string& term);
bool isSearch(std::string_view breadcrumb);

/// The name of the folder that leads to the GUI's own tools.
std::string guiDownloadsTitle();

/// A sort order's name, in titles and in the options menu.
std::string orderName(SortOrder order);

/// A row that leads to one of the plugin's own places; its label stands in angle brackets.
ListadoItem navigationRow(const std::string& label, const char* code);

/// What the server listed, in its own order.
struct ListingReply {
    std::vector<ListadoItem> folders;
    std::vector<ListadoItem> files;
};

/// Reads a reply in time linear in its size; nothing when it has too many rows or too long a one. `withFolderNames`
/// puts each entry's folder behind its name.
std::optional<ListingReply> parseListing(std::string_view reply, bool withFolderNames);

/// The listing of a place, from the caches or the server; nothing when the server gives no answer. `pcarpeta` is a
/// folder's id, a navigation code, a search term, or empty for Home, and `nombretit` is the place's breadcrumb.
/// `siforzar` drops the cached Home listing first.
std::optional<ContenidoCarpeta> devUrlContenido(const std::string& pcarpeta = {}, const std::string& nombretit = {},
                                                bool siforzar = false);

/// Whether the id stands for Home.
bool isHome(std::string_view folder);

} // namespace descargas
