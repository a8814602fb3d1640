#include "updater/preparation.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "system/device_folder.h"
#include "system/devices.h"
#include "system/markers.h"
#include "system/runners.h"
#include "system/state.h"
#include "system/zip.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace newfirms {
namespace {

namespace fs = std::filesystem;

/// The shortest decimal form that reads back to the same value, with at least one decimal.
std::string decimalText(double value) {
    std::array<char, 64> digits{};
    const std::string text(digits.data(),
                           std::to_chars(digits.begin(), digits.end(), value, std::chars_format::fixed).ptr);
    return common::contains(text, ".") ? text : text + ".0";
}

/// A mount folder holds the user's own files, and is never taken for an image folder.
bool hasFolderToClear(const ImageOnStick& image) {
    const std::string folder = image.mediausb + image.rutausb + '/';
    const std::string plain = common::trim(common::replaceAll(common::replaceAll(folder, "///", "/"), "//", "/"));
    constexpr std::array mounts{"/", "/media/hdd/", "/media/", "/media/usb/", "/media/mmcblk0p1/", "/media/sda1/"};
    return common::isFolder(folder) && image.rutausb.find_first_not_of('/') != std::string::npos &&
           std::ranges::find(mounts, plain) == mounts.end();
}

/// The folders whose image is about to change. A mere note at the zip's top level changes none, nor does a folder.
std::set<std::string> touchedFolders(const ImageOnStick& image, const std::vector<ZipMember>& members) {
    std::set<std::string> folders;
    if (hasFolderToClear(image))
        folders.insert(image.mediausb + image.rutausb);
    for (const ZipMember& member : members) {
        if ((!member.folder().empty() && !member.baseName().empty()) || member.isSeal())
            folders.insert(image.mediausb + member.folder());
    }
    return folders;
}

/// Whether the member lies below the image folder `folder`, given relative to the stick.
bool liesIn(const ZipMember& member, const std::string& folder) {
    const std::string place = zipPlace(folder);
    return !place.empty() && zipPlace(member.name).starts_with(place + '/');
}

/// A folder as the file system knows it, by whichever name it is reached.
using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folderId(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return FolderId{status.st_dev, status.st_ino};
}

/// The backup folders of every device, which hold the archives, the logs and their older copies. A restore takes the
/// first archive that it finds on any of them.
std::set<FolderId> backupFolders() {
    std::set<FolderId> folders;
    for (const std::string& mount : mediaFolders()) {
        if (const auto id = folderId(backupFolderOf(mount)))
            folders.insert(*id);
    }
    return folders;
}

/// A name as a stick formatted on a computer stores it: with no dots at its end, and capitals taken for small letters.
std::string nameOnStick(const std::string& name) {
    return common::lowerAscii(name.substr(0, name.find_last_not_of('.') + 1));
}

std::string neitherFileNorFolder() {
    return _("Nothing was unpacked, because an image holds only files and folders, and this is neither");
}

/// The first path that clearing the image folder or unpacking the zip would lead into a backup folder: "backup"
/// directly below the mount folder, whether it stands yet or not, under any name that a stick takes for it; a folder
/// on the way that is a device's backup folder under another name; or a file of the zip that another lies below, which
/// only a link can be.
std::optional<std::string> pathIntoBackup(const ImageOnStick& image, const std::vector<ZipMember>& members) {
    const std::set<FolderId> backups = backupFolders();
    std::set<fs::path> files;
    std::vector<fs::path> paths;
    if (hasFolderToClear(image))
        paths.emplace_back(image.rutausb);
    for (const ZipMember& member : members) {
        paths.emplace_back(member.name);
        if (!member.baseName().empty())
            files.insert(paths.back().lexically_normal());
    }
    for (const fs::path& path : paths) {
        const fs::path plain = path.lexically_normal();
        fs::path way;
        for (const fs::path& part : plain) {
            if (part.empty() || part == ".")
                continue;
            const bool intoBackup = way.empty() ? nameOnStick(part.string()) == "backup" : files.contains(way);
            way /= part;
            const auto id = folderId(image.mediausb + way.string());
            if (intoBackup || (id && backups.contains(*id)))
                return image.mediausb + plain.string();
        }
    }
    return std::nullopt;
}

/// Why a member of the zip can't be unpacked: a link, a device or a fifo, or a marker that is no file.
std::optional<std::string> memberThatIsNoImage(const ImageOnStick& image, const std::vector<ZipMember>& members) {
    for (const ZipMember& member : members) {
        const fs::path path(member.name);
        const std::string name = (path.has_filename() ? path : path.parent_path()).filename();
        if (member.kind == ZipMember::Kind::Other)
            return neitherFileNorFolder() + ": " + image.mediausb + member.name;
        if (ForceMarkers::isMarkerName(name) && member.kind != ZipMember::Kind::File)
            return _("Nothing was unpacked, because a marker of an image is a file, and this is not") + ": " +
                   image.mediausb + member.name;
    }
    return std::nullopt;
}

/// A place on the stick that isn't a plain file or folder, where the image folder is cleared or the zip is unpacked.
std::optional<std::string> placeThatIsNoImage(const ImageOnStick& image, const std::vector<ZipMember>& members) {
    std::vector<std::string> paths{image.rutausb};
    for (const ZipMember& member : members)
        paths.push_back(member.name);
    for (const std::string& path : paths) {
        if (const auto place = placeOffTheWay(image.mediausb, path))
            return neitherFileNorFolder() + ": " + *place;
    }
    return std::nullopt;
}

/// Why the zip holds no image for the model's folder, when the model has one.
std::optional<std::string> noImageForModel(const ImageOnStick& image, const std::vector<ZipMember>& members) {
    const auto inModelFolder = [&](const ZipMember& member) {
        return member.kind == ZipMember::Kind::File && liesIn(member, image.rutausb);
    };
    if (zipPlace(image.rutausb).empty() || std::ranges::any_of(members, inModelFolder))
        return std::nullopt;
    return _("Nothing was unpacked, because the zip holds no image for this receiver") + ": " + image.mediausb +
           image.rutausb;
}

/// The files outside the image folder that stand already where a member would replace them, the zip itself among
/// them: they stay as they are, and the member isn't unpacked.
std::set<std::string> standingBeside(const ImageOnStick& image, const std::string& folder,
                                     const std::vector<ZipMember>& members) {
    std::set<std::string> kept;
    for (const ZipMember& member : members) {
        if (member.kind != ZipMember::Kind::File || liesIn(member, folder))
            continue;
        const auto holder = DeviceFolder::open(image.mediausb + member.folder());
        if (holder && holder->kind(member.baseName()) == DeviceFolder::Kind::File)
            kept.insert(member.name);
    }
    return kept;
}

/// The folder that the zip brings active markers for, without its final "/"; empty unless there is exactly one.
std::string folderForcedBy(const std::vector<ZipMember>& members) {
    std::set<std::string> folders;
    for (const ZipMember& member : members) {
        if (ForceMarkers::isActiveName(member.baseName()))
            folders.insert(zipPlace(member.folder()));
    }
    return folders.size() == 1 ? *folders.begin() : "";
}

std::optional<PreparationFailure> checkRoom(const ImageOnStick& image) {
    const double freeMegabytes = Freespace(image.mediausb) / 1024;
    const double zipMegabytes = static_cast<double>(common::fileSize(image.zip).value_or(0)) / 1024 / 1024;
    const double needed = zipMegabytes + zipMegabytes * 40 / 100;
    if (freeMegabytes >= needed)
        return std::nullopt;
    const std::string headline = _("Not free space avaiable in usb device");
    const std::string figures = image.mediausb + ' ' + decimalText(freeMegabytes) + "Mb " + _("free") + ", " +
                                _("need at least") + ' ' + decimalText(needed) + "Mb";
    return PreparationFailure{headline + ": \n" + figures, headline + ':' + figures};
}

/// A pattern of unzip's that matches this name alone.
std::string patternFor(const std::string& name) {
    std::string pattern;
    for (const char each : name) {
        if (each == '\\')
            pattern += "\\\\";
        else if (each == '[' || each == '*' || each == '?')
            pattern += std::string{'[', each, ']'};
        else
            pattern += each;
    }
    return pattern;
}

bool unzipAllButSeals(const ImageOnStick& image, const std::set<std::string>& kept) {
    std::string command =
        "unzip -o -d " + common::shellQuote(image.mediausb) + ' ' + common::shellQuote(image.zip) + " -x";
    for (const std::string name : imageSeals)
        command += ' ' + name + ' ' + common::shellQuote("*/" + name);
    for (const std::string& name : kept)
        command += ' ' + common::shellQuote(patternFor(name));
    return cargaosinfo2(command) && common::syncFileSystem(image.mediausb);
}

/// Writes one of the seals, once its content has passed the zip's checksum.
bool unzipSeal(const ImageOnStick& image, const ZipMember& member) {
    const common::RunResult file = common::run({"unzip", "-p", image.zip, patternFor(member.name)});
    std::error_code ignored;
    fs::create_directories(image.mediausb + member.folder(), ignored);
    return file.ok() && zipChecksum(file.output) == member.crc &&
           ForceMarkers(image.mediausb + member.folder()).seal(member.baseName(), file.output);
}

PreparationFailure mismatch(const ImageOnStick& image) {
    std::string text = _("ERROR decompresing ZIP File") + '\n' +
                       _("The unzipped files do not match the contents of the zip file!") + '\n' + _("File") + ": " +
                       image.zip + '\n' + _("Install Path") + ": " + image.mediausb;
    const std::string detail = common::replaceAll(common::readFile(zipMismatchFile).value_or(""), "\n", "");
    if (!detail.empty())
        text += ":\n->" + detail;
    return {text, "* " + text + " - "};
}

} // namespace

PreparedImage unpackImage(const ImageOnStick& image, const UpdaterLog& log) {
    const auto failed = [](PreparationFailure why) {
        PreparedImage prepared;
        prepared.failure = std::move(why);
        return prepared;
    };
    const auto failure = [&](const std::string& text) { return failed({text, text}); };
    const std::string unzipError = "* " + _("ERROR decompresing ZIP File");
    if (!common::fileExists(image.zip))
        return failure(unzipError + " -> " + image.zip);
    const ZipReading reading = readZip(image.zip);
    if (!reading.whole)
        return failure(unzipError + " - ");
    const std::vector<ZipMember>& members = reading.members;
    const std::string otherwise = _("Nothing was unpacked, because unzip could read this zip otherwise") + ": ";
    std::optional<std::string> refusal;
    if (!reading.doubt.empty())
        refusal = otherwise + reading.doubt;
    else if (devzip(image.zip).size() != members.size())
        refusal = otherwise + _("unzip lists other members than the zip's directory holds");
    if (!refusal)
        refusal = memberThatIsNoImage(image, members);
    if (const auto path = refusal ? std::nullopt : pathIntoBackup(image, members))
        refusal = _("Nothing was unpacked, because the zip would change the backup folder") + ": " + *path;
    if (!refusal)
        refusal = placeThatIsNoImage(image, members);
    if (!refusal)
        refusal = noImageForModel(image, members);
    if (refusal)
        return failure(unzipError + " -> " + image.zip + '\n' + *refusal);
    for (const std::string& folder : touchedFolders(image, members)) {
        if (!ForceMarkers(folder).unseal())
            return failure(stuckWarning(folder));
    }
    if (hasFolderToClear(image)) {
        log.appendLine("->DELETED FOLDER [" + image.mediausb + "][" + image.rutausb + ']');
        if (const auto folder = DeviceFolder::open(image.mediausb + image.rutausb))
            folder->clear();
    }
    if (auto noRoom = checkRoom(image))
        return failed(*noRoom);
    const std::string forced = folderForcedBy(members);
    const std::string imageFolder = zipPlace(image.rutausb).empty() ? forced : image.rutausb;
    const std::set<std::string> kept = standingBeside(image, imageFolder, members);
    const bool unpacked = unzipAllButSeals(image, kept);
    if (!verificaDes(image.zip, image.mediausb, kept))
        return failed(mismatch(image));
    if (!unpacked)
        return failure(unzipError + " - ");
    if (!checksumsMatch(members, image.mediausb, kept))
        return failed(mismatch(image));
    const auto arrives = [&](const ZipMember& member) { return !member.isSeal() || unzipSeal(image, member); };
    if (!std::ranges::all_of(members, arrives))
        return failure(unzipError + " - ");
    const auto bringsUpdate = [&](const ZipMember& member) {
        return member.baseName() == "force.update" && zipPlace(member.folder()) == zipPlace(imageFolder);
    };
    PreparedImage prepared;
    prepared.forcedFolder = forced;
    prepared.forceUpdate = std::ranges::any_of(members, bringsUpdate);
    return prepared;
}

} // namespace newfirms
