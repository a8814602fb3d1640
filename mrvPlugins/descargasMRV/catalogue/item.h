#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace descargas {

/// The codes of the rows and places that the plugin makes itself.
namespace code {
inline constexpr const char* home = "-1";
inline constexpr const char* categories = "-2";
inline constexpr const char* guiDownloads = "-3"; ///< The folder that leads to the GUI's own two tools.
inline constexpr const char* back = "0";
inline constexpr const char* retry = "retry";
inline constexpr const char* downloadBrowser = "opdwn";
inline constexpr const char* pluginManager = "opman";
} // namespace code

/// One row of a listing: a catalogue entry, a folder, or a navigation row, which is a folder with a code of ours.
/// Dates and counts are the server's texts, whatever they hold.
struct ListadoItem {
    enum class Kind { Folder, File };

    bool isFile() const { return kind == Kind::File; }

    Kind kind = Kind::Folder;
    std::string code{}; ///< The entry's code, or the folder's id.
    std::string name{};
    std::string entries{}; ///< Of a folder: how many entries it holds.

    std::string file{};     ///< The file's name on the server.
    std::string category{}; ///< The id of the entry's category.
    std::int64_t size = 0;
    std::string date{}; ///< Day-month-year.
    std::string likes{};
    std::string dislikes{};
    std::string downloads{};
};

/// A listing: its rows in display order, and the counts that its title shows.
struct ContenidoCarpeta {
    int folders = 0;
    int files = 0;
    std::vector<ListadoItem> rows{};
};

enum class SortOrder { Date, Likes, Downloads, Name };

} // namespace descargas
