#include "updater/preparation.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "common/unpacking.h"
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
            const bool intoBackup = way.empty() ? foldedName(part.string()) == "backup" : files.contains(way);
            way /= part;
            const auto id = folderId(image.mediausb + way.string());
            if (intoBackup || (id && backups.contains(*id)))
                return image.mediausb + plain.string();
        }
    }
    return std::nullopt;
}

/// Whether a stick takes `name` for that of a journal that an unpacking keeps at the top of each file system that it
/// changes: a restore's or an install's.
bool isJournalName(const std::string& name) {
    return std::ranges::any_of(std::array{common::restoreJournal, common::installJournal}, [&](const char* journal) {
        return foldedName(name) == foldedName(fs::path(journal).filename().string());
    });
}

/// Why a member of the zip can't be unpacked: a link, a device or a fifo; a marker that is no file, on the way to the
/// member or at its place; or a name that a stick takes for a marker or for one of the receiver's own files, without
/// being that very marker.
std::optional<std::string> memberThatIsNoImage(const ImageOnStick& image, const std::vector<ZipMember>& members) {
    for (const ZipMember& member : members) {
        const std::string shown = image.mediausb + member.name;
        if (member.kind == ZipMember::Kind::Other)
            return neitherFileNorFolder() + ": " + shown;
        const std::vector<std::string> parts = common::split(zipPlace(member.name), "/");
        for (std::size_t at = 0; at < parts.size(); ++at) {
            const bool itself = at + 1 == parts.size() && member.kind == ZipMember::Kind::File;
            const auto marker = markerFor(parts[at]);
            if (marker && !itself)
                return _("Nothing was unpacked, because a marker of an image is a file, and this is not") + ": " +
                       shown;
            if ((marker && *marker != parts[at]) || isJournalName(parts[at]))
                return _("Nothing was unpacked, because a USB stick takes this name for that of a marker or of a file "
                         "of the receiver's own") +
                       ": " + shown;
        }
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

/// Whether a folder of the stick, given relative to it, holds a marker: it is the image folder of some model.
bool holdsMarkers(const std::string& mediausb, const fs::path& folder) {
    const ForceMarkers markers(mediausb + folder.string());
    return markers.has(signatureFile) ||
           std::ranges::any_of(imageSeals, [&](const char* seal) { return markers.has(seal); });
}

/// The members that unzip leaves out: the markers, which the image folder's own `ForceMarkers` write; and, outside the
/// image folder, a file that stands already where a member would replace it, the zip itself among them, and whatever
/// would land in another model's image folder. What stands there stays as it is.
std::set<std::string> leftOut(const ImageOnStick& image, const std::string& imageFolder,
                              const std::vector<ZipMember>& members) {
    std::set<std::string> left;
    for (const ZipMember& member : members) {
        if (member.kind == ZipMember::Kind::File && ForceMarkers::isMarkerName(member.baseName())) {
            left.insert(member.name);
            continue;
        }
        if (liesIn(member, imageFolder))
            continue;
        const auto holder = DeviceFolder::open(image.mediausb + member.folder());
        bool intoAnImage = false;
        for (fs::path way = zipPlace(member.folder()); !intoAnImage && !way.empty(); way = way.parent_path())
            intoAnImage = holdsMarkers(image.mediausb, way);
        if (intoAnImage || (member.kind == ZipMember::Kind::File && holder &&
                            holder->kind(member.baseName()) == DeviceFolder::Kind::File))
            left.insert(member.name);
    }
    return left;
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

std::optional<PreparationFailure> checkRoom(const ImageOnStick& image, const OpenedZip& zip) {
    const double freeMegabytes = Freespace(image.mediausb) / 1024;
    const double zipMegabytes = static_cast<double>(zip.size()) / 1024 / 1024;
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

/// unzip's own words for why it failed: the last line that isn't its listing of what it unpacks, with the zip's own
/// path for the one that it was given; its exit status when it said nothing else.
std::string unzipReason(const common::RunResult& result, const ImageOnStick& image, const OpenedZip& zip) {
    std::string reason = "unzip: exit status " + std::to_string(result.status);
    for (const std::string& line : common::split(result.output, "\n")) {
        const std::string said = common::trim(line);
        constexpr std::array listing{"Archive:", "creating:", "inflating:", "extracting:", "linking:"};
        if (!said.empty() && std::ranges::none_of(listing, [&](const char* word) { return said.starts_with(word); }))
            reason = said;
    }
    return common::replaceAll(reason, zip.path(), image.zip);
}

/// Unzips the members that aren't `left` out, and only those, from the zip that was read. Gives unzip's reason when it
/// fails.
std::optional<std::string> unzipAllBut(const ImageOnStick& image, const OpenedZip& zip,
                                       const std::vector<ZipMember>& members, const std::set<std::string>& left) {
    std::string names;
    for (const ZipMember& member : members) {
        if (!left.contains(member.name))
            names += ' ' + common::shellQuote(patternFor(member.name));
    }
    if (names.empty())
        return std::nullopt;
    const common::RunResult result = common::runShell("unzip -o " + common::shellQuote(zip.path()) + names + " -d " +
                                                          common::shellQuote(image.mediausb),
                                                      {.withErrors = true, .lastBytes = 4096});
    if (!result.ok())
        return unzipReason(result, image, zip);
    if (!common::syncFileSystem(image.mediausb))
        return std::system_category().message(errno) + ": " + image.mediausb;
    return std::nullopt;
}

/// Writes the seals that the zip brings for the image folder, each once its content has passed the zip's checksum,
/// through that folder's own markers. No other folder gets a seal. Gives the reason when one can't be written.
std::optional<std::string> writeSeals(const ImageOnStick& image, const OpenedZip& zip,
                                      const std::vector<ZipMember>& members, const std::string& imageFolder) {
    std::error_code ignored;
    fs::create_directories(image.mediausb + imageFolder, ignored);
    const ForceMarkers seals(image.mediausb + imageFolder);
    for (const ZipMember& member : members) {
        if (!member.isSeal() || zipPlace(member.folder()) != zipPlace(imageFolder))
            continue;
        const common::RunResult file = common::run({"unzip", "-p", zip.path(), patternFor(member.name)});
        if (!file.ok() || zipChecksum(file.output) != member.crc || !seals.seal(member.baseName(), file.output))
            return image.mediausb + member.name;
    }
    return std::nullopt;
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
    const auto zip = OpenedZip::open(image.zip);
    if (!zip)
        return failure(unzipError + " -> " + image.zip);
    const ZipReading reading = readZip(*zip);
    if (!reading.whole)
        return failure(unzipError + " - ");
    const std::vector<ZipMember>& members = reading.members;
    const std::string otherwise = _("Nothing was unpacked, because unzip could read this zip otherwise") + ": ";
    std::optional<std::string> refusal;
    if (!reading.doubt.empty())
        refusal = otherwise + reading.doubt;
    else if (devzip(zip->path()).size() != members.size())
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
    const std::string forced = folderForcedBy(members);
    const std::string imageFolder = zipPlace(image.rutausb).empty() ? forced : image.rutausb;
    // Only this model's image folder is disarmed, cleared and sealed; another model's keeps what stands in it.
    if (!zipPlace(imageFolder).empty() && !ForceMarkers(image.mediausb + imageFolder).unseal())
        return failure(stuckWarning(image.mediausb + imageFolder));
    if (hasFolderToClear(image)) {
        log.appendLine("->DELETED FOLDER [" + image.mediausb + "][" + image.rutausb + ']');
        if (const auto folder = DeviceFolder::open(image.mediausb + image.rutausb))
            folder->clear();
    }
    if (auto noRoom = checkRoom(image, *zip))
        return failed(*noRoom);
    const std::set<std::string> left = leftOut(image, imageFolder, members);
    const std::optional<std::string> unzipFailure = unzipAllBut(image, *zip, members, left);
    if (!zip->unchanged())
        return failure(unzipError + " -> " + image.zip + '\n' +
                       _("The zip was changed while it was unpacked, so the stick is not set to flash"));
    if (!verificaDes(zip->path(), image.mediausb, left))
        return failed(mismatch(image));
    if (unzipFailure)
        return failure(unzipError + " - " + *unzipFailure);
    if (!checksumsMatch(members, image.mediausb, left))
        return failed(mismatch(image));
    if (const auto seal = zipPlace(imageFolder).empty() ? std::nullopt : writeSeals(image, *zip, members, imageFolder))
        return failure(unzipError + " - " + *seal);
    const auto bringsUpdate = [&](const ZipMember& member) {
        return member.baseName() == "force.update" && zipPlace(member.folder()) == zipPlace(imageFolder);
    };
    PreparedImage prepared;
    prepared.forcedFolder = forced;
    prepared.forceUpdate = std::ranges::any_of(members, bringsUpdate);
    return prepared;
}

} // namespace newfirms
