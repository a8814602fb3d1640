#pragma once

#include "catalogue/item.h"
#include "catalogue/memory.h"
#include "gui/lists.h"

/// How a listing looks.
namespace descargas {

/// The list of downloads.
class IniciaSelListArchivo : public gui::MenuList {
public:
    explicit IniciaSelListArchivo(std::vector<gui::ListRow> list = {}, bool enableWrapAround = true);
};

/// What one row of that list shows.
struct RowContent {
    std::string texto{};
    /// Names the icon. A key that begins with "d" gives a folder's layout, any other an entry's.
    std::string imagen = "Otros";
    bool instalado = false;   ///< Shows the installed mark.
    std::string tamano{};     ///< How many entries a folder holds.
    std::string fecha{};      ///< The upload date, as the server gives it.
    std::int64_t votossi = 0; ///< The likes.
    bool sivotado = false;    ///< Shows the mark of the user's own like.
};

/// Lays out one row.
gui::ListRow IniciaSelListEntryArchivo(const RowContent& content);

/// Lays out the listing of the folder `carpeta`, a row for each item. Each picture is loaded once for the listing, as
/// its file is then; a row whose own icon can't be loaded gets the general one of its layout.
std::vector<gui::ListRow> buildRows(const std::vector<ListadoItem>& listado, std::string_view carpeta = {},
                                    const InstalledList& instalados = {}, const VoteMemory& votados = {});

} // namespace descargas
