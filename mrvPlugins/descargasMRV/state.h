#pragma once

#include "catalogue/item.h"
#include "common/translation.h"
#include "gui/config.h"
#include "gui/screen.h"
#include "gui/timer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace descargas {

/// The plugin's picture folder.
inline constexpr const char* carpetaimg =
    "/usr/lib/enigma2/python/Plugins/Extensions/morvoMenu/mrvPlugins/descargasMRV/img/";

/// What the plugin keeps for as long as the GUI runs. Making it declares the settings and binds the translations.
struct State {
    State();

    /// The news check: "0" none, "1" the indicator and the ticker, "2" the indicator alone.
    gui::ConfigSelection& morvoupdates;
    /// Whether the news with titles are copied to /etc/lastupdates.txt.
    gui::ConfigYesNo& talvoroupdatesinfo;
    gui::ConfigText& server; ///< "http://HOST:PORT", without a path.
    gui::ConfigText& user;   ///< The user id that every query carries.

    std::string lenguaje; ///< The language that the server is asked for: "es" or "en".

    std::unique_ptr<gui::eTimer> TimerGoUpdates; ///< Runs until the ticker is due; null before its first use.
    std::unique_ptr<gui::eTimer> TimerMirar;     ///< Runs until the next news check; null before its first use.
    std::optional<std::string> actualizarTXT;    ///< The date of the newest news, waiting to be acknowledged.
    std::string textoch;                         ///< The news that the ticker and the news window show.
    std::vector<std::function<void(bool)>> updates_event; ///< Listeners that are told whether news are waiting.

    std::optional<ContenidoCarpeta> listaini;        ///< The cached Home listing.
    std::optional<ContenidoCarpeta> listacarpetas;   ///< The cached list of categories.
    std::optional<ContenidoCarpeta> anteriorlistado; ///< The listing that was left last, for the step back.
    SortOrder valor_ordenar = SortOrder::Date;       ///< The order that the server is asked for.
    /// Until when the user action under way waits for the server; nothing outside one.
    std::optional<std::chrono::steady_clock::time_point> serverDeadline;

    gui::Session* session = nullptr; ///< The session that `autostart` was given.
};

/// The one state. The first call sets the plugin up.
State& state();

/// The base of every address on the catalogue server, ending in "/".
std::string URLXML();

/// The text in the GUI's language.
std::string _(const std::string& txt);

/// The debug-log hook. It discards the text.
inline void wlog(std::string_view /*texto*/) {}

} // namespace descargas
