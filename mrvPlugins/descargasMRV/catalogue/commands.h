#pragma once

#include "common/process.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Programs that the plugin runs and waits for.
namespace descargas {

/// The command that fetches `name` from a folder of the server, such as "capturas/", into the file `path`; options may
/// follow. Every download is made by it, so that none grows without end: the file can't grow past `bound` bytes, taken
/// down to a multiple of 512, and wget fails at the byte beyond, saying that the file is too large. What it wrote is
/// left for the caller to delete.
std::vector<std::string> wgetCommand(const std::string& folder, const std::string& name, const std::string& path,
                                     std::uint64_t bound);

/// Runs a wget download that the GUI waits for, within what its user action has left of its wait for the server. Like a
/// request, it has one try, and gives up after a wait without news from the server. It fails at once when nothing is
/// left.
common::RunResult fetchBlocking(std::vector<std::string> wget);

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

/// How many replaced skin lists stay beside the suite's: the newest, by the time in their names.
inline constexpr std::size_t keptSkinLists = 3;

/// Replaces the menu suite's skin list with the server's, if that arrives whole and is no larger than a listing may be,
/// and keeps the old one as a backup `skin_list.back.SECONDS` when the two differ. Of those backups only the newest
/// `keptSkinLists` stay. The copy in /tmp/ stays, unless it was refused. It is fetched on the suite's behalf, so it
/// takes no more than one wait of what its user action has left.
void descargaArchivo();

} // namespace descargas
