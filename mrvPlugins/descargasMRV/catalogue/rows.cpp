#include "catalogue/rows.h"

#include "catalogue/format.h"
#include "common/layout.h"
#include "common/text.h"
#include "state.h"

#include <algorithm>
#include <unordered_map>

namespace descargas {
namespace {

using common::fhd;
using Text = gui::MultiContentEntryText;

constexpr int nameFont = 0;
constexpr int detailFont = 1;
constexpr unsigned fitted = gui::BT_SCALE | gui::BT_KEEP_ASPECT_RATIO;

/// A place and a size, given in pixels of the small layout.
gui::Point at(int x, int y) {
    return {fhd(x), fhd(y)};
}

gui::Size sized(int width, int height) {
    return {fhd(width), fhd(height)};
}

/// What the rows of one listing have in common, each worked out once as the listing is laid out: the pictures, and the
/// texts of the dates.
class Shared {
public:
    /// Empty when the file is missing or can't be decoded.
    gui::Picture picture(const std::string& file) {
        const auto [place, added] = pictures.try_emplace(file);
        if (added)
            place->second = gui::LoadPixmap(carpetaimg + file);
        return place->second;
    }

    /// What the date line shows for a date as the server gives it.
    const std::string& date(const std::string& fecha) {
        const auto [place, added] = dates.try_emplace(fecha);
        if (added)
            place->second = formateafecha(parseDate(fecha)).value_or(fecha);
        return place->second;
    }

private:
    std::unordered_map<std::string, gui::Picture> pictures;
    std::unordered_map<std::string, std::string> dates;
};

void addPicture(gui::ListRow& row, gui::Picture picture, gui::Point pos, gui::Size size, unsigned flags = fitted) {
    row.entries.emplace_back(gui::MultiContentEntryPixmapAlphaBlend{pos, size, std::move(picture), flags});
}

/// Cuts a long name, but keeps the folder's name that follows it at Home and in a search.
std::string shortened(const std::string& text) {
    constexpr std::size_t longest = 69;
    if (text.size() <= longest || common::charCount(text) <= longest)
        return text;
    const std::vector<std::string> parts = common::split(text, " | ");
    const std::string tail = parts.size() > 1 ? " | " + parts[1] : "";
    const std::size_t tailLength = common::charCount(tail);
    // A tail that is too long by itself takes as much from the end of the name as it is over.
    const std::size_t room = tailLength <= longest ? longest : longest + common::charCount(parts[0]);
    return common::firstChars(parts[0], room - std::min(room, tailLength)) + "..." + tail;
}

void addDate(gui::ListRow& row, const std::string& date, Shared& shared) {
    if (const std::string& text = shared.date(date); !text.empty())
        row.entries.emplace_back(Text{{fhd(300), 1}, sized(630, 23), detailFont, gui::RT_HALIGN_RIGHT, text, 0x999999});
}

/// The key's own icon, or else the general one of its layout.
void addIcon(gui::ListRow& row, const std::string& key, bool folder, Shared& shared) {
    gui::Picture icon = shared.picture(key + "-fs8.png");
    if (!icon)
        icon = shared.picture(folder ? "d-fs8.png" : "a-fs8.png");
    if (icon)
        addPicture(row, std::move(icon), folder ? at(6, 0) : at(14, 10), folder ? sized(48, 48) : sized(32, 32));
}

/// A line that grows by a pixel for each like, with the count under it.
void addLikes(gui::ListRow& row, std::int64_t likes, bool voted, Shared& shared) {
    constexpr int posini = 930;        // The right end.
    constexpr int posy = 26;           // The top of the icons.
    constexpr int maxanchobarra = 176; // The line's length.
    constexpr int left = posini - maxanchobarra;
    const int anchobarra = static_cast<int>(std::clamp<std::int64_t>(likes, 3, maxanchobarra)); // Its filled part.
    addPicture(row, shared.picture("vgreen-fs8.png"), at(left, posy), sized(23, 23));
    addPicture(row, shared.picture("lver-fs8.png"), at(left, posy - 3), sized(anchobarra, 2), gui::BT_SCALE);
    addPicture(row, shared.picture("lroj-fs8.png"), at(left + anchobarra, posy - 3),
               sized(maxanchobarra - anchobarra + 1, 2), gui::BT_SCALE);
    row.entries.emplace_back(Text{at(left + 26, posy + 2), sized(100, 25), detailFont, 0, devLikes(likes, "")});
    if (voted)
        addPicture(row, shared.picture("bred-fs8.png"), at(posini - 23, posy), sized(23, 22));
}

gui::ListRow layRow(const RowContent& content, Shared& shared) {
    const bool folder = content.imagen.starts_with('d');
    gui::ListRow row{.key = content.texto};
    row.entries.reserve(4 + (content.instalado ? 1 : 0) + (content.votossi > 0 ? 4 + (content.sivotado ? 1 : 0) : 0));
    row.entries.emplace_back(Text{
        {fhd(folder ? 61 : 48), fhd(12, 1.8)}, sized(655, 25), nameFont, 0, formateatexto(shortened(content.texto))});
    if (folder && !content.tamano.empty() && content.tamano != "0") {
        row.entries.emplace_back(
            Text{at(300, 12), sized(630, 25), detailFont, gui::RT_HALIGN_RIGHT, content.tamano + ' ' + _("File(s)")});
    }
    addDate(row, content.fecha, shared);
    addIcon(row, content.imagen, folder, shared);
    if (content.instalado)
        addPicture(row, shared.picture("infochfs8.png"), at(5, 5), sized(20, 20));
    if (content.votossi > 0)
        addLikes(row, content.votossi, content.sivotado, shared);
    return row;
}

} // namespace

IniciaSelListArchivo::IniciaSelListArchivo(std::vector<gui::ListRow> list, bool enableWrapAround)
    : MenuList(std::move(list), enableWrapAround) {
    setItemHeight(fhd(50));
    setFont(nameFont, {common::fontHD("Regular"), 19});
    setFont(detailFont, {common::fontHD("Regular"), 17});
}

gui::ListRow IniciaSelListEntryArchivo(const RowContent& content) {
    Shared shared;
    return layRow(content, shared);
}

std::vector<gui::ListRow> buildRows(const std::vector<ListadoItem>& listado, std::string_view carpeta,
                                    const InstalledList& instalados, const VoteMemory& votados) {
    Shared shared;
    std::vector<gui::ListRow> rows;
    rows.reserve(listado.size());
    for (const ListadoItem& item : listado) {
        if (item.isFile()) {
            rows.push_back(layRow({.texto = item.name,
                                   .imagen = 'a' + item.category,
                                   .instalado = instalados.contains(item.file),
                                   .fecha = item.date,
                                   .votossi = countOf(item.likes),
                                   .sivotado = votados.contains(item.code)},
                                  shared));
        } else {
            const bool tool = carpeta == code::guiDownloads && item.code != code::home;
            rows.push_back(
                layRow({.texto = item.name, .imagen = tool ? "a-3" : 'd' + item.code, .tamano = item.entries}, shared));
        }
    }
    return rows;
}

} // namespace descargas
