#pragma once

#include "gui/screen.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

/// What nothing in the plugin uses. The menu suite can ask only for the four functions that suite/downloads.h exports:
/// `formateatextoEx`, `nunmes`, `_commafy` and `devvotosarchivos`. The rest isn't reachable from outside.
namespace descargas {

/// A file's name without its extension, translated.
std::string formateatextoEx(const std::string& extexto);

/// The number of a month, "01" to "12", from its three English letters; "01" for anything else.
std::string nunmes(const std::string& cmes);

/// The digits with "#" between the thousands.
std::string _commafy(const std::string& s);

/// The two numbers of a text such as "12_3"; both are 0 when either is missing.
std::array<std::int64_t, 2> devvalores(const std::string& valor);

/// Asks the server for an entry's likes, dislikes and downloads; all are 0 without a usable answer.
std::array<std::int64_t, 3> devvotosarchivos(const std::string& pcarpeta, const std::string& archivo);

inline std::string glenguaje;                 ///< The first two letters of the GUI's language.
inline gui::Session* globalsession = nullptr; ///< The session in which the catalogue was last opened.
inline constexpr const char* re_digits_nondigits = "[0-9]+|[^0-9]+"; ///< A run of digits, or a run of anything else.
inline constexpr const char* nommodelo = "NA";
inline constexpr const char* nombretmp = "";
inline constexpr std::optional<const char*> filetmp;
inline constexpr std::optional<std::int64_t> tamanotemp;
inline constexpr int progresotemp = 0;
inline constexpr int bloquetemp = 0;
inline constexpr bool vacio = false;     ///< The catalogue screen is never empty.
inline constexpr bool iniciadoS = false; ///< Its scroll marks are never final: each show draws them anew.

/// A preview picture on its way.
struct ImagenDescargaItem {
    std::string url{};
    std::string filename{};
    int index = -1;
    bool error = false;
};

} // namespace descargas
