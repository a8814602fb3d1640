#include "system/backup_list.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "gui/system.h"
#include "system/devices.h"
#include "system/log.h"
#include "system/members.h"
#include "system/packages.h"
#include "system/rutascopia.h"
#include "system/state.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <glob.h>
#include <stdexcept>
#include <sys/stat.h>

namespace newfirms {
namespace {

using Entries = std::vector<std::string>;

constexpr const char* dataFolder = "/usr/share/enigma2/";

/// The plugin and skin folders that are never backed up, because the new image brings its own.
constexpr const char* protegidos =
    // The GUI's plugins and data
    "Blindscan,CommonInterfaceAssignment,DeviceManager,HdmiCEC,Hotplug,NetworkBrowser,NetworkWizard,PositionerSetup,"
    "Satfinder,SoftwareManager,SwapManager,TransCodingSetup,VFDControl,WirelessLan,MediaScanner,PicturePlayer,Tuxtxt,"
    "WebInterface,AnimationSetup,CableScan,"
    "rc_models,po,extensions,display,countries,skin_default,picon,piconlcd,vfdicons,"
    // Talvoro's plugins and skins
    "zelNewFirms,mrvUsbDevices,morvoMenu,TalvoroPlug,zelDormix,Dormix,zelNotifications,zelRemote,zelWeather,"
    "zelTimers,zelPanel,mrvNetTools,mrvCamManager,mrvEpgTools,lorbConverter,DormixNight,DormixLight,"
    // Add-ons that come with the image
    "MediaCenter,MyTube,OpenWebif,MediaPortal,kodi,SubsSupport,ClockSaver,DiskCheck,FolderBrowser,GuideGrid,"
    "LogViewer,PanelText,RadioLogos,RecordingTools,SignalMeter,TunerNotes,SlateBlue,PlainContrast,";

std::string without(std::string text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        text = common::replaceAll(text, part, "");
    return text;
}

/// A name without what differs between a package and its folder.
std::string limpiaruta(const std::string& cuala) {
    return without(cuala, {"talvoro_", "_talvoro", "-talvoro", "-hd", "-", "_hd", "_", "\n", " ",
                           "/usr/lib/enigma2/python/Plugins/Extensions/morvoMenu/mrvPlugins/",
                           "/usr/lib/enigma2/python/Plugins/SystemPlugins/",
                           "/usr/lib/enigma2/python/Plugins/Extensions", dataFolder, "/usr/share/enigma2/display/"});
}

/// The protected names and the image's own packages, cleaned, each between commas.
std::string excludedNames() {
    std::string packages = without(common::readFile("/etc/TalvoroP").value_or(""),
                                   {"virtual/mipsel-oe-linux-gcc virtual/mipsel-oe-linux-compilerlibs virtual/libc"});
    packages = without(common::replaceAll(packages, " enigma2", ",enigma2"),
                       {"enigma2-plugin-skins-", "enigma2-plugin-systemplugins-", "enigma2-plugin-extensions-mrvmenu-",
                        "enigma2-plugin-extensions-", " ", "\n"});
    return limpiaruta(common::lowerAscii(',' + (protegidos + packages) + ','));
}

/// Whether the folder of this cleaned name is worth keeping.
bool rutavalida(const std::string& cuala, const std::string& excluded) {
    return !cuala.empty() && !common::contains(excluded, ',' + cuala + ',');
}

void append(Entries& entries, const auto& more) {
    entries.insert(entries.end(), more.begin(), more.end());
}

void addActiveSoftcam(Entries& entries) {
    const std::string name = without(common::readFile("/etc/.BinCamd").value_or(""), {"\n"});
    const auto coveredByGroup = [&](const char* prefix) { return name.starts_with(prefix); };
    if (!name.empty() && std::ranges::none_of(std::array{"CCcam", "oscam", "Oscam", "sbox"}, coveredByGroup))
        entries.push_back("/usr/bin/" + name);
}

/// What lies on a device survives the flashing, so only what lies in the receiver's own flash is added.
void addEpgAndPicons(Entries& entries) {
    const gui::ConfigElement* epgCache = gui::config::find("config.misc.epgcache_filename");
    if (epgCache && epgCache->getValue().starts_with("/home"))
        entries.push_back(epgCache->getValue());
    for (const std::string& path : gui::piconSearchPaths()) {
        if (!liesOnDevice(path) && path != dataFolder && path != "/" &&
            std::ranges::find(entries, path) == entries.end())
            entries.push_back(path);
    }
}

Entries staffPaths() {
    const auto content = common::readFile(staffFile);
    if (!content)
        throw std::runtime_error(std::string("can't read ") + staffFile);
    std::string text = common::replaceAll(common::replaceAll(*content, "\n", ","), "\r", ",");
    text = common::replaceAll(common::replaceAll(text, ",,", ","), ",", " ");
    return common::charCount(text) > 2 ? common::splitWords(text) : Entries{};
}

Entries selectedEntries() {
    const State& options = state();
    Entries entries;
    if (options.copychannels.value)
        append(entries, rutascopia::channelLists);
    if (options.copyfiles.value)
        append(entries, rutascopia::frontPanelPictures);
    if (options.copycam.value)
        append(entries, rutascopia::softcams);
    if (options.copysettings.value)
        append(entries, rutascopia::settings);
    const std::string reloadPlugin = "/usr/lib/enigma2/python/Plugins/Extensions/reloadPlugin";
    if (!options.copyplugins.value && common::fileExists(reloadPlugin))
        entries.push_back(reloadPlugin + "/*");

    if (options.copycam.value)
        addActiveSoftcam(entries);
    if (options.copyfiles.value)
        addEpgAndPicons(entries);
    if (common::fileExists(staffFile)) {
        if (options.copyplugins.value)
            append(entries, devcarpetas());
        if (options.copyxml.value)
            append(entries, staffPaths());
    }

    entries.emplace_back(pluginListFile);
    for (const char* extra : {"/etc/vtuner.conf", "/etc/openvpn", "/etc/keys", "/etc/taltelebot/ipwhite",
                              "/etc/taltelebot/token", "/etc/taltelebot/userid", "/etc/hosts.known"}) {
        if (common::fileExists(extra))
            entries.emplace_back(extra);
    }
    return entries;
}

bool meansAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

/// The paths that an entry names. One that can't be looked at stands for itself, and is left for tar to fail on.
Entries matchesOf(const std::string& entry) {
    if (!common::contains(entry, "*")) {
        struct stat status {};
        return lstat(entry.c_str(), &status) != 0 && meansAbsent(errno) ? Entries{} : Entries{entry};
    }
    std::string pattern;
    for (const char character : entry) {
        if (character == '\\' || character == '?' || character == '[')
            pattern += '\\';
        pattern += character;
    }
    const auto stopsSearch = [](const char* /*folder*/, int error) { return meansAbsent(error) ? 0 : 1; };
    glob_t matches{};
    const int result = glob(pattern.c_str(), 0, stopsSearch, &matches);
    Entries paths;
    if (result == 0)
        paths.assign(matches.gl_pathv, matches.gl_pathv + matches.gl_pathc);
    else if (result != GLOB_NOMATCH)
        paths.push_back(entry);
    globfree(&matches);
    return paths;
}

/// The existing paths that the entries come to.
Entries pathsOf(const Entries& entries) {
    Entries paths;
    for (const std::string& entry : entries)
        append(paths, matchesOf(linkOntoDeviceOr(entry)));
    return paths;
}

std::string asShellWords(const Entries& entries) {
    std::string words;
    for (const std::string& entry : entries)
        words += ' ' + slash(entry);
    return words;
}

} // namespace

std::string procesacopia(const std::string& archivo) {
    const Entries entries = selectedEntries();
    common::writeFile("/tmp/rutascopiar", dateLine() + common::replaceAll(asShellWords(entries), "'", "\"") + '\n');
    // A receiver without a package manager has no plugins to list. One whose package manager fails would lose them.
    const common::RunResult installed = common::run({"opkg", "list-installed"});
    if (installed.status > 0)
        throw std::runtime_error("opkg can't list the installed packages");
    if (!common::replaceFile(pluginListFile, pluginList(installed.output)))
        throw std::runtime_error(std::string("can't write ") + pluginListFile);

    const std::string standIns = std::string(backupScratchFolder) + "root";
    std::filesystem::create_directories(standIns);
    std::string command = "tar -cvzf " + common::shellQuote(archivo) + " -C " + standIns + " --";
    for (const std::string& member : tarMembers(pathsOf(entries), standIns))
        command += ' ' + common::shellQuote(member);
    return command;
}

std::vector<std::string> devcarpetas() {
    const std::string excluded = excludedNames();
    Entries folders;
    for (const std::string base : rutascopia::pluginsAndSkins) {
        for (const std::string& name : common::listFolder(base)) {
            const std::string folder = base + name;
            const bool isSkin =
                common::fileExists(folder + "/skin.xml") || common::fileExists(folder + "/skin_display.xml");
            if (!name.starts_with('.') && common::isFolder(folder) && (base != dataFolder || isSkin) &&
                rutavalida(limpiaruta(common::lowerAscii(name)), excluded))
                folders.push_back(folder);
        }
    }
    return folders;
}

std::string slash(const std::string& laruta) {
    return '\'' + common::replaceAll(common::replaceAll(laruta, "'", "'\\''"), "*", "'*'") + '\'';
}

} // namespace newfirms
