#include "install/plan.h"

#include "catalogue/client.h"
#include "catalogue/commands.h"
#include "install/spinner.h"
#include "state.h"

#include <limits>

namespace descargas {
namespace {

/// Ends in "/".
std::string targetFolder(const std::string& catego, const std::string& piconFolder) {
    if (catego == category::picons)
        return piconFolder.ends_with('/') ? piconFolder : piconFolder + '/';
    if (catego == category::bootPictures)
        return "/usr/lib/enigma2/python/Plugins/Extensions/morvoMenu/image/";
    return catego == category::spinners ? spinnerFolder : "/";
}

struct Commands {
    std::vector<std::string> install;
    std::vector<std::string> readThrough{};
};

Commands installCommands(const std::string& name, const std::string& file, const std::string& target) {
    const std::string laextension = '.' + name.substr(name.rfind('.') + 1); // The whole name when it has no dot.
    const std::string anacomando = laextension.starts_with(".mrv") ? "z" : "";
    if (!anacomando.empty() || laextension.starts_with(".zel") || name.ends_with(".tar"))
        return {{"tar", "-x" + anacomando + "vf", file, "-C", target}, {"tar", "-t" + anacomando + "f", file}};
    return {{"opkg", "install", "--force-overwrite", file}};
}

} // namespace

std::optional<std::string> downloadPath(const std::string& name) {
    constexpr std::string_view forbidden("/\0", 2);
    if (name.empty() || name == "." || name == ".." || name.find_first_of(forbidden) != std::string::npos)
        return std::nullopt;
    return "/tmp/" + name;
}

std::uint64_t downloadBound(std::int64_t listed, const common::Room& room) {
    constexpr std::uint64_t mebibyte = 1 << 20;
    const std::uint64_t reserve = std::max(room.size / 10, 16 * mebibyte);
    const std::uint64_t spare = room.free > reserve ? room.free - reserve : 0;
    constexpr std::uint64_t longest = (std::numeric_limits<std::uint64_t>::max() - mebibyte) / 2;
    if (listed <= 0 || static_cast<std::uint64_t>(listed) > longest)
        return spare;
    return std::min(spare, 2 * static_cast<std::uint64_t>(listed) + mebibyte);
}

InstallPlan planInstall(const ListadoItem& entry, const std::string& piconFolder) {
    const auto download = downloadPath(entry.file);
    if (!download)
        return {.entry = entry};
    const std::string target = targetFolder(entry.category, piconFolder);
    const std::string script = target + scriptInArchive;
    // Both of these names are a package's by their extensions.
    const std::string source = *download == installLog || *download == script ? *download + ".ipk" : *download;
    const std::uint64_t bound = downloadBound(entry.size, common::roomOn("/tmp/").value_or(common::Room{}));
    std::vector<std::string> fetch = wgetCommand("descargas/", entry.file, *download, bound);
    fetch.insert(fetch.end(), {"-T", std::to_string(waitLimit.count())});
    Commands commands = installCommands(entry.file, source, target);
    return {.entry = entry,
            .download = *download,
            .source = source,
            .target = target,
            .rutapost = script,
            .comando1 = std::move(fetch),
            .comando2 = std::move(commands.install),
            .readThrough = std::move(commands.readThrough)};
}

} // namespace descargas
