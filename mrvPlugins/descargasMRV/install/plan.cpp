#include "install/plan.h"

#include "catalogue/client.h"
#include "install/spinner.h"
#include "state.h"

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

std::vector<std::string> wgetCommand(const std::string& folder, const std::string& name, const std::string& path) {
    const std::string archivoremoto = URLXML() + folder + percentEncode(name);
    std::vector<std::string> command{"wget", archivoremoto, "-O", path};
    // Outside a UTF-8 locale wget first tries the address decoded once more, which names another file.
    if (name.find('%') != std::string::npos)
        command.emplace_back("--no-iri");
    return command;
}

InstallPlan planInstall(const ListadoItem& entry, const std::string& piconFolder) {
    const auto download = downloadPath(entry.file);
    if (!download)
        return {.entry = entry};
    const std::string target = targetFolder(entry.category, piconFolder);
    const std::string script = target + scriptInArchive;
    // Both of these names are a package's by their extensions.
    const std::string source = *download == installLog || *download == script ? *download + ".ipk" : *download;
    std::vector<std::string> fetch = wgetCommand("descargas/", entry.file, *download);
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
