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
std::set<std::string> touchedFolders(const ImageOnStick& image, const std::vector<ZipEntry>& entries) {
    std::set<std::string> folders;
    if (hasFolderToClear(image))
        folders.insert(image.mediausb + image.rutausb);
    for (const ZipEntry& entry : entries) {
        if ((!entry.folder.empty() && !entry.name.empty()) || entry.isSeal())
            folders.insert(image.mediausb + entry.folder);
    }
    return folders;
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
std::optional<std::string> pathIntoBackup(const ImageOnStick& image, const std::vector<ZipEntry>& entries) {
    const std::set<FolderId> backups = backupFolders();
    std::set<fs::path> files;
    std::vector<fs::path> paths;
    if (hasFolderToClear(image))
        paths.emplace_back(image.rutausb);
    for (const ZipEntry& entry : entries) {
        paths.emplace_back(entry.folder + entry.name);
        if (!entry.name.empty())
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
std::optional<std::string> placeThatIsNoImage(const ImageOnStick& image, const std::vector<ZipEntry>& entries) {
    std::vector<std::string> paths{image.rutausb};
    for (const ZipEntry& entry : entries)
        paths.push_back(entry.folder + entry.name);
    for (const std::string& path : paths) {
        if (const auto place = placeOffTheWay(image.mediausb, path))
            return neitherFileNorFolder() + ": " + *place;
    }
    return std::nullopt;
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

bool unzipAllButSeals(const ImageOnStick& image) {
    std::string command =
        "unzip -o -d " + common::shellQuote(image.mediausb) + ' ' + common::shellQuote(image.zip) + " -x";
    for (const std::string name : imageSeals)
        command += ' ' + name + ' ' + common::shellQuote("*/" + name);
    return cargaosinfo2(command) && common::syncFileSystem(image.mediausb);
}

/// Writes one of the seals, once its content has passed the zip's checksum.
bool unzipSeal(const ImageOnStick& image, const ZipEntry& entry, const std::vector<ZipMember>& members) {
    const std::string path = entry.folder + entry.name;
    const common::RunResult file = common::run({"unzip", "-p", image.zip, common::replaceAll(path, "[", "[[]")});
    const auto member = std::ranges::find(members, path, &ZipMember::name);
    std::error_code ignored;
    fs::create_directories(image.mediausb + entry.folder, ignored);
    return file.ok() && member != members.end() && zipChecksum(file.output) == member->crc &&
           ForceMarkers(image.mediausb + entry.folder).seal(entry.name, file.output);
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

std::optional<PreparationFailure> unpackImage(const ImageOnStick& image, const UpdaterLog& log) {
    const auto failure = [](const std::string& text) { return PreparationFailure{text, text}; };
    const std::string unzipError = "* " + _("ERROR decompresing ZIP File");
    if (!common::fileExists(image.zip))
        return failure(unzipError + " -> " + image.zip);
    const std::vector<ZipEntry> entries = devzip(image.zip);
    const auto members = zipMembers(image.zip);
    if (!members || (!members->empty() && members->size() != entries.size()))
        return failure(unzipError + " - ");
    std::optional<std::string> refusal = memberThatIsNoImage(image, *members);
    if (const auto path = refusal ? std::nullopt : pathIntoBackup(image, entries))
        refusal = _("Nothing was unpacked, because the zip would change the backup folder") + ": " + *path;
    if (!refusal)
        refusal = placeThatIsNoImage(image, entries);
    if (refusal)
        return failure(unzipError + " -> " + image.zip + '\n' + *refusal);
    for (const std::string& folder : touchedFolders(image, entries)) {
        if (!ForceMarkers(folder).unseal())
            return failure(stuckWarning(folder));
    }
    if (hasFolderToClear(image)) {
        log.appendLine("->DELETED FOLDER [" + image.mediausb + "][" + image.rutausb + ']');
        if (const auto folder = DeviceFolder::open(image.mediausb + image.rutausb))
            folder->clear();
    }
    if (auto noRoom = checkRoom(image))
        return noRoom;
    const bool unpacked = unzipAllButSeals(image);
    if (!verificaDes(image.zip, image.mediausb))
        return mismatch(image);
    if (!unpacked)
        return failure(unzipError + " - ");
    if (members->size() != entries.size() || !checksumsMatch(*members, image.mediausb))
        return mismatch(image);
    const auto arrives = [&](const ZipEntry& entry) { return !entry.isSeal() || unzipSeal(image, entry, *members); };
    if (!std::ranges::all_of(entries, arrives))
        return failure(unzipError + " - ");
    return std::nullopt;
}

std::string folderForcedBy(const std::string& zip) {
    std::set<std::string> folders;
    for (const ZipEntry& entry : devzip(zip)) {
        if (ForceMarkers::isActiveName(entry.name))
            folders.insert(fs::path(entry.folder).parent_path());
    }
    return folders.size() == 1 ? *folders.begin() : "";
}

bool bringsForceUpdate(const ImageOnStick& image) {
    return std::ranges::any_of(devzip(image.zip), [&](const ZipEntry& entry) {
        std::error_code missing;
        return entry.name == "force.update" &&
               fs::equivalent(image.mediausb + entry.folder, image.mediausb + image.rutausb, missing);
    });
}

} // namespace newfirms
