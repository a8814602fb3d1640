#include "system/unpacking.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "system/devices.h"
#include "system/members.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace newfirms {
namespace {

namespace fs = std::filesystem;

/// Where a restore writes down what it changes beyond the archive's members, before it changes it. It lies in the flash
/// beside those changes, so that a power cut leaves both or, with a flash, neither.
constexpr const char* journalFile = "/etc/TalvoroRestore.journal";
constexpr const char* asideSuffix = ".before-restore";

/// One change: `path` moved aside to `aside`, or the mode and owner of the folder at `path`, to be kept.
struct Change {
    fs::path path;
    fs::path aside;
    struct stat folder {};
};

/// What a restore that was cut short left written down.
struct Journal {
    std::optional<std::string> archive; ///< What it unpacked. Absent in the journal of an earlier version.
    std::vector<Change> changes;        ///< In the order in which they were made.
};

/// One record of the journal. Its fields are ended by NUL characters, as a path can hold any other.
std::string record(const std::string& kind, const fs::path& path, const std::string& value) {
    return kind + '\0' + path.string() + '\0' + value + '\0';
}

bool writeDown(const std::string& records) {
    return common::appendFile(journalFile, records) && common::syncPath(journalFile) && common::syncPath("/etc");
}

/// Starts the journal anew with the archive. From here on tar may leave a file half written, which only the archive
/// can make whole again.
bool startJournal(const std::string& archive) {
    return common::replaceFile(journalFile, record("restore", archive, "")) && common::syncPath("/etc");
}

Journal journalIn(const std::string& text) {
    Journal journal;
    const std::vector<std::string> fields = common::split(text, std::string(1, '\0'));
    for (std::size_t at = 0; at + 2 < fields.size(); at += 3) {
        Change change{.path = fields[at + 1], .aside = {}, .folder = {}};
        if (fields[at] == "restore") {
            journal.archive = fields[at + 1];
            continue;
        }
        if (fields[at] == "aside")
            change.aside = fields[at + 2];
        else if (!(std::istringstream(fields[at + 2]) >> change.folder.st_mode >> change.folder.st_uid >>
                   change.folder.st_gid))
            continue;
        journal.changes.push_back(std::move(change));
    }
    return journal;
}

/// Lets the journal go once everything that it covers has reached the flash. False when that sync failed.
bool dropJournal() {
    if (!common::syncFileSystem("/"))
        return false;
    if (common::removeFile(journalFile))
        common::syncPath("/etc");
    return true;
}

/// Whether `aside` is a name that `path` was given to step aside.
bool isAsideOf(const fs::path& aside, const fs::path& path) {
    const std::string name = aside.string();
    const std::string start = path.string() + asideSuffix;
    return path.is_absolute() && path.has_relative_path() && path == path.lexically_normal() &&
           name.starts_with(start) && name.find_first_not_of('~', start.size()) == std::string::npos;
}

void keepFolder(const Change& change) {
    struct stat now {};
    if (stat(change.path.c_str(), &now) != 0 || !S_ISDIR(now.st_mode))
        return;
    std::ignore = chown(change.path.c_str(), change.folder.st_uid, change.folder.st_gid);
    chmod(change.path.c_str(), change.folder.st_mode & 07777);
}

/// Where an archive's members go.
struct Members {
    std::set<fs::path> folders;
    std::set<fs::path> parents; ///< The folders that the members need, whether or not they are members themselves.
    std::set<fs::path> files;   ///< All that is no folder.
};

/// Reads rows such as "lrwxrwxrwx root/root         0 2024-01-05 14:07:00 usr/keys -> /etc/keys".
Members membersIn(const std::string& listing) {
    Members members;
    for (const std::string& row : common::split(listing, "\n")) {
        const std::size_t gap = row.find(' ', row.find(':'));
        if (gap == std::string::npos)
            continue;
        const bool folder = row.starts_with('d');
        const std::string name = row.substr(gap + 1, folder ? std::string::npos : row.find(" -> ", gap + 1) - gap - 1);
        const fs::path path = plainPath(name);
        if (liesOnDevice(path))
            continue;
        (folder ? members.folders : members.files).insert(path);
        for (fs::path parent = path.parent_path(); parent.has_relative_path(); parent = parent.parent_path())
            members.parents.insert(parent);
    }
    return members;
}

fs::file_type typeOf(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type();
}

/// The path without links, as far as it exists.
fs::path resolved(const fs::path& path) {
    std::error_code ignored;
    return fs::weakly_canonical(path, ignored);
}

/// The last link on the way to a path. Those directly under "/", such as /lib, are the system's own and don't count.
std::optional<fs::path> linkAbove(const fs::path& path) {
    for (fs::path way = path.parent_path(); way.parent_path().has_relative_path(); way = way.parent_path()) {
        if (typeOf(way) == fs::file_type::symlink)
            return way;
    }
    return std::nullopt;
}

/// BusyBox's tar stops for good at the first member that it can't place. This makes room for it, and tidies up after.
class Obstacles {
public:
    explicit Obstacles(Members archived) : members(std::move(archived)) {}

    void clear() {
        for (const fs::path& file : members.files) {
            if (typeOf(file) == fs::file_type::directory && !members.parents.contains(file))
                moveAside(file);
        }
        for (const fs::path& parent : members.parents) {
            if (!common::isFolder(parent))
                moveAside(parent);
        }
        for (const fs::path& folder : members.folders) {
            if (!common::isFolder(folder) || liesOnDevice(resolved(folder)))
                moveAside(folder);
        }
        separateAliases();
    }

    /// Puts back whatever can have its place again, and gives the new names of the rest.
    std::vector<std::string> settle() const {
        std::vector<std::string> left;
        for (const auto& [path, aside] : moved) {
            std::error_code ignored;
            if (aliases.contains(path) && readsTheSame(path, aside))
                fs::remove_all(path, ignored);
            if (typeOf(path) != fs::file_type::not_found || !common::renameFile(aside, path))
                left.push_back(aside);
        }
        return left;
    }

    /// The folders that stand already keep their modes and owners, which tar would take from the archive.
    std::vector<Change> standingFolders() const {
        std::vector<Change> folders;
        for (const fs::path& folder : members.folders) {
            Change change{.path = folder, .aside = {}, .folder = {}};
            if (stat(folder.c_str(), &change.folder) == 0 && S_ISDIR(change.folder.st_mode))
                folders.push_back(change);
        }
        return folders;
    }

private:
    /// A failure is left for tar to run into.
    void moveAside(const fs::path& path) {
        if (typeOf(path) == fs::file_type::not_found || liesOnDevice(resolved(path.parent_path())))
            return;
        std::string aside = path.string() + asideSuffix;
        while (fs::exists(fs::file_status(typeOf(aside))))
            aside += '~';
        if (writeDown(record("aside", path, aside)) && common::renameFile(path, aside))
            moved.emplace(path, aside);
    }

    /// Where a link makes two members one file, tar fails on the second or deletes the first. So the link steps aside
    /// and each gets a place of its own.
    void separateAliases() {
        const auto placeOf = [](const fs::path& file) { return resolved(file.parent_path()) / file.filename(); };
        std::map<fs::path, fs::path> owners;
        for (const fs::path& file : members.files) {
            const fs::path place = placeOf(file);
            fs::path& owner = owners[place];
            if (!owner.empty() && placeOf(owner) == place) {
                // Of two links on one way, the first lies above both members and so isn't what joins them.
                const auto link = std::max({linkAbove(owner), linkAbove(file)});
                if (link && aliases.insert(*link).second)
                    moveAside(*link);
            }
            if (placeOf(file) == place)
                owner = file;
        }
    }

    /// Whether the link that was moved aside leads to all that has been unpacked in its place.
    bool readsTheSame(const fs::path& folder, const fs::path& link) const {
        return std::ranges::all_of(members.files, [&](const fs::path& file) {
            const fs::path below = file.lexically_relative(folder);
            if (*below.begin() == "..")
                return true;
            const auto content = common::readFile(file);
            return content ? content == common::readFile(link / below)
                           : typeOf(link / below) != fs::file_type::not_found;
        });
    }

    const Members members;
    std::map<fs::path, fs::path> moved;
    std::set<fs::path> aliases;
};

/// Unpacks the archive over "/", writing down each change beyond its members before it is made.
Unpacked unpackOver(const std::string& archive, const UpdaterLog& log) {
    const common::RunResult listing = common::run({"tar", "-tvzf", archive});
    if (!listing.ok() || listing.output.empty())
        return Unpacked::Nothing;
    if (!startJournal(archive))
        return Unpacked::Refused;
    Obstacles obstacles(membersIn(listing.output));
    obstacles.clear();
    const std::vector<Change> folders = obstacles.standingFolders();
    std::string records;
    for (const Change& folder : folders) {
        records += record("folder", folder.path,
                          std::to_string(folder.folder.st_mode) + ' ' + std::to_string(folder.folder.st_uid) + ' ' +
                              std::to_string(folder.folder.st_gid));
    }
    const bool unpacked =
        (records.empty() || writeDown(records)) && common::run({"tar", "-xvzf", archive, "-C", "/"}).ok();
    std::ranges::for_each(folders, keepFolder);
    for (const std::string& aside : obstacles.settle())
        log.appendLine("->MOVED ASIDE[" + aside + ']');
    const bool synced = dropJournal();
    return unpacked && synced ? Unpacked::Whole : Unpacked::InPart;
}

} // namespace

Unpacked restoreBackup(const std::string& archive, const UpdaterLog& log) {
    undoCutRestore();
    return unpackOver(archive, log);
}

void undoCutRestore() {
    const auto text = common::readFile(journalFile);
    if (!text)
        return;
    Journal journal = journalIn(*text);
    std::ranges::reverse(journal.changes);
    for (const Change& change : journal.changes) {
        if (change.aside.empty()) {
            keepFolder(change);
        } else if (isAsideOf(change.aside, change.path) && typeOf(change.aside) != fs::file_type::not_found) {
            std::error_code ignored;
            fs::remove_all(change.path, ignored);
            common::renameFile(change.aside, change.path);
        }
    }
    // Tar may have been cut inside a file, which then reads neither as before nor as restored: the restore is carried
    // to its end, from the archive that still has its name.
    if (journal.archive) {
        const UpdaterLog log(fs::path(*journal.archive).parent_path().string() + '/');
        const Unpacked unpacked = unpackOver(*journal.archive, log);
        if (unpacked == Unpacked::Whole || unpacked == Unpacked::InPart)
            return;
    }
    dropJournal();
}

} // namespace newfirms
