#include "system/zip.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "system/markers.h"

#include <algorithm>

namespace newfirms {
namespace {

/// Reads a row such as "     1000  01-05-2024 14:07   update/box/kernel.bin".
std::optional<ZipEntry> parseRow(const std::string& row) {
    constexpr std::string_view beforeName = "   ";
    const std::vector<std::string> words = common::splitWords(row);
    if (words.size() < 4)
        return std::nullopt;
    const auto size = common::parseInteger(words[0]);
    const std::size_t gap = row.find(beforeName, row.find(':'));
    if (!size || gap == std::string::npos)
        return std::nullopt;
    const std::string path = row.substr(gap + beforeName.size());
    const std::size_t nameStart = path.rfind('/') + 1;
    return ZipEntry{.size = *size, .folder = path.substr(0, nameStart), .name = path.substr(nameStart)};
}

/// Whether one file arrived whole below `ruta`.
bool ziparchivook(const ZipEntry& elemento, const std::string& ruta) {
    const std::string path = elemento.folder + elemento.name;
    if (const auto size = common::fileSize(ruta + path))
        return *size == elemento.size;
    // unzip lists "?" for each byte that it can't print, so such a file can't be looked up.
    return common::contains(path, "?");
}

} // namespace

bool ZipEntry::isSeal() const {
    return std::ranges::find(imageSeals, name) != imageSeals.end();
}

std::vector<ZipEntry> devzip(const std::string& ruta) {
    std::vector<ZipEntry> entries;
    for (const std::string& row : common::split(common::run({"unzip", "-l", ruta}).output, "\n")) {
        if (auto entry = parseRow(row))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

bool verificaDes(const std::string& archivo, const std::string& rutainstall) {
    for (const ZipEntry& entry : devzip(archivo)) {
        if (entry.size > 0 && !entry.isSeal() && !ziparchivook(entry, rutainstall)) {
            common::writeFile(zipMismatchFile, rutainstall + " :: " + entry.folder + " :: " + entry.name + '-' +
                                                   std::to_string(entry.size) + '\n');
            return false;
        }
    }
    return true;
}

} // namespace newfirms
