#pragma once

#include <chrono>
#include <string>
#include <string_view>

/// Programs that the plugin runs and waits for.
namespace descargas {

/// The GUI stands still during a request or a blocking download, so one that hangs is given up after this long.
inline constexpr std::chrono::seconds blockingDownloadLimit{60};

/// Runs a command line, or several joined by "| ", without a shell: quotes and backslashes work as in one, and nothing
/// is expanded. Gives the output without the line feeds at its end. After a failure it gives "Error 501", or with
/// `nulo` the lines read so far.
std::string cargaosinfo(const std::string& orden, bool nulo = false);

/// A program's output as a report shows it.
std::string withoutFinalLineFeeds(const std::string& output);

/// The text as one word of a command line for `cargaosinfo`, whatever it holds.
std::string commandWord(std::string_view text);

/// Gives a file the mode 755. A failure is ignored.
void makeExecutable(const std::string& path);

/// Replaces the menu suite's skin list with the server's, if that arrives whole and is no larger than a listing may be,
/// and keeps the old one as a backup.
void descargaArchivo();

} // namespace descargas
