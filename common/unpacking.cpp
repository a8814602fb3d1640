// The journal of an unpacking
// ===========================
//
// Each file system that a job changes holds a journal of its own: the job's journal in the flash, given by its caller
// ("/etc/NAME.journal"), covers the flash alone, and every other file system gets NAME.journal at its top, beside
// what it covers. A path belongs to the file system that tar writes it on: that of its folder, with every link on the
// way followed (see `JobFileSystem`). A journal is a run of records, each three fields ended by a NUL each:
//
//     KIND NUL PATH NUL VALUE NUL
//
// Every PATH, and every VALUE that is a path, is relative to the top of the journal's own file system ("." for the
// top itself), so that the journal holds under whatever name its file system is mounted next. A record counts only
// when its last NUL has reached the device: a power cut inside one leaves it uncounted. The kinds:
//
//     job     PATH is what the job is for, VALUE the job's id. The first record of every journal.
//     device  PATH is the top that another file system had when the job began, VALUE its number in the job. In the
//             flash's journal, written before that file system's journal is first made; and as the second record of
//             that journal, which is known again by the job's id and this number wherever it is mounted.
//     member  PATH is where a member goes, VALUE "TYPE SIZE MTIME" as its header says, in the archive's order.
//     added   PATH didn't stand before the job: put back by removing it, unless someone has put something else there.
//     folder  PATH is a folder that stood, VALUE "MODE OWNER GROUP" as it was.
//     kept    PATH stood, and VALUE is its second name: PATH.before-unpacking, with "~" added until it is free.
//     aside   PATH was renamed to VALUE, a name beside it, by the job itself.
//     back    PATH took back its own name from an aside: what lies below it is no longer the job's to remove.
//     done    The job has ended well, and everything it wrote has reached the devices.
//
// Invariants:
// - A record is synced, in its journal, before the change that it tells of is made; so is a "device" record before
//   the journal that it names exists. A second name is made only after its "kept" record.
// - A record acts only below the top of its journal's file system, and only where it leads to that very file system
//   now: one that leads elsewhere, through ".." or a link or onto another mount, is passed over.
// - The job is done once the flash's journal holds "done". It is written there first, only after every file system
//   that the job changed has been synced, and then into each other journal. A journal of another file system that
//   lacks it counts as done only while the flash's journal of the same id says so.
// - A put-back goes last record first, and touches a path only while it stands as the job left it: as before, as tar
//   wrote it whole (the type, size and time of one of the members that name it: the last, or an earlier one where tar
//   stopped in between), or torn inside the one member that tar was writing when it stopped (the first file after the
//   furthest one that stands as written; of the members of one path that look alike, a later one counts as written
//   only when every file between them stands as written too). What stands at a path is compared only at one moment, on
//   one mount: inode numbers that change from one mount to the next, hard links that a stick lacks and times kept to
//   two seconds don't matter. Anything else stays, and the old file is kept beside it.
// - A journal is removed only after all that it covers has been put back, or let go once done, and synced. The
//   flash's journal goes last, and stays while a device that it must tell of the job's end is away, or while the
//   part of a job that was cut short waits on a device that is away. The next job may go ahead then: it first renames
//   that journal to its own name followed by "." and the job's id, and every start settles such a journal as well.
// - No member may bear a journal's name, or the second name of another member's path: an archive that holds one is
//   refused whole.

#include "common/unpacking.h"

#include "common/files.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace common {
namespace {

namespace fs = std::filesystem;

constexpr const char* keptSuffix = ".before-unpacking";
/// What an old file is renamed to when someone else's file stands in its place at a put-back.
constexpr const char* besideSuffix = ".old";

enum class Kind { Job, Device, Member, Added, Folder, Kept, Aside, Back, Done };

constexpr std::array<std::pair<Kind, const char*>, 9> kindNames{{{Kind::Job, "job"},
                                                                 {Kind::Device, "device"},
                                                                 {Kind::Member, "member"},
                                                                 {Kind::Added, "added"},
                                                                 {Kind::Folder, "folder"},
                                                                 {Kind::Kept, "kept"},
                                                                 {Kind::Aside, "aside"},
                                                                 {Kind::Back, "back"},
                                                                 {Kind::Done, "done"}}};

struct Record {
    Kind kind;
    fs::path path;
    std::string value{};
};

/// The one writer of records.
std::string encoded(const Record& record) {
    const auto name = std::ranges::find(kindNames, record.kind, &std::pair<Kind, const char*>::first)->second;
    return std::string(name) + '\0' + record.path.string() + '\0' + record.value + '\0';
}

std::string encoded(const std::vector<Record>& records) {
    std::string text;
    for (const Record& record : records)
        text += encoded(record);
    return text;
}

/// The one reader: the records that are whole. Those of an unknown kind are passed over; "restore" is what the
/// restore's journal called its "job" record before.
std::vector<Record> decoded(std::string text) {
    text.erase(text.rfind('\0') + 1);
    const std::vector<std::string> fields = split(text, std::string(1, '\0'));
    std::vector<Record> records{};
    for (std::size_t at = 0; at + 3 < fields.size(); at += 3) {
        const std::string& name = fields[at] == "restore" ? std::string("job") : fields[at];
        const auto known = std::ranges::find_if(kindNames, [&](const auto& kind) { return name == kind.second; });
        if (known != kindNames.end())
            records.push_back({known->first, fields[at + 1], fields[at + 2]});
    }
    return records;
}

std::optional<struct stat> linkStatus(const fs::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

/// Which mount a path lies on, itself not followed; its device where the system can't tell.
std::optional<std::uint64_t> mountOf(const fs::path& path) {
    struct statx status {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &status) != 0)
        return std::nullopt;
    if ((status.stx_mask & STATX_MNT_ID) != 0)
        return status.stx_mnt_id;
    return static_cast<std::uint64_t>(status.stx_dev_major) << 32U | status.stx_dev_minor;
}

/// Where tar writes `path`: in its folder, with every link on the way followed, under its own name.
fs::path whereWritten(const fs::path& path) {
    if (!path.has_relative_path())
        return path;
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(path.parent_path(), error);
    return error ? path.lexically_normal() : folder / path.filename();
}

/// The nearest folder that stands at `path` or above it; `path` itself must have no link on the way.
fs::path standing(fs::path path) {
    while (path.has_relative_path() && !linkStatus(path))
        path = path.parent_path();
    return path;
}

/// The top of the mount that holds `path`, which stands and has no link on the way.
fs::path topOfMount(fs::path path, std::uint64_t mount) {
    while (path.has_relative_path() && mountOf(path.parent_path()) == mount)
        path = path.parent_path();
    return path;
}

/// Whether a file system is mounted at `path`.
bool isMountTop(const fs::path& path) {
    const auto status = linkStatus(path);
    const auto mount = mountOf(path);
    return status && S_ISDIR(status->st_mode) && mount && path.has_relative_path() &&
           mountOf(path.parent_path()) != mount;
}

/// Plain, and without a final "/" unless it is "/".
fs::path withoutSlash(const fs::path& path) {
    const fs::path plain = path.lexically_normal();
    return plain.has_filename() || plain == plain.root_path() ? plain : plain.parent_path();
}

bool lies(const fs::path& path, const fs::path& below) {
    const fs::path relative = path.lexically_relative(below);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

/// Absolute, and without "..", "." or a final "/".
bool isPlain(const fs::path& path) {
    return path.is_absolute() && path == path.lexically_normal() && (path == "/" || path.has_filename()) &&
           path.string().find('\0') == std::string::npos;
}

/// Whether `second` is a name that `path` was given beside it, with one of the suffixes.
bool isSecondNameOf(const fs::path& second, const fs::path& path, std::string_view suffix) {
    const std::string name = second.string();
    const std::string start = path.string() + std::string(suffix);
    return isPlain(path) && path.has_filename() && !suffix.empty() && name.starts_with(start) &&
           name.find_first_not_of('~', start.size()) == std::string::npos;
}

/// A name beside `path` that nothing has; nothing when none is found soon.
std::optional<fs::path> freeName(const fs::path& path, const std::string& suffix) {
    std::string name = path.string() + suffix;
    for (int tries = 0; linkStatus(name); ++tries) {
        if (tries == 64 || !isPlain(path))
            return std::nullopt;
        name += '~';
    }
    return name;
}

bool removeAll(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    return !error;
}

/// A second name beside the file: a hard link where the file system has them, so that the file stays in place while
/// tar runs, or else a rename.
bool secondName(const fs::path& path, const fs::path& second) {
    return ::link(path.c_str(), second.c_str()) == 0 || renameFile(path, second);
}

void keepMode(const fs::path& path, const std::string& value) {
    struct stat now {};
    std::istringstream fields(value);
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    if (!(fields >> mode >> owner >> group) || !fields.eof() || stat(path.c_str(), &now) != 0 || !S_ISDIR(now.st_mode))
        return;
    std::ignore = chown(path.c_str(), owner, group);
    chmod(path.c_str(), mode & 07777);
}

/// One journal as it was found, its paths where they lead now on its own file system.
struct Found {
    fs::path path;
    std::vector<Record> records{};
    std::string job{};
    std::string id{};
    std::vector<Record> devices{}; ///< In the flash's journal: the other file systems, by their tops then.
    bool done = false;
};

/// The journal of `fileSystem`, its records' paths as they lead now; of its changes, only those of kind `only` if set.
std::optional<Found> found(const JobFileSystem& fileSystem, std::optional<Kind> only = std::nullopt) {
    const auto text = readFile(fileSystem.journal());
    if (!text)
        return std::nullopt;
    Found journal{.path = fileSystem.journal()};
    for (Record& record : decoded(*text)) {
        if (record.kind == Kind::Job) {
            journal.job = record.path;
            journal.id = record.value;
            continue;
        }
        if (record.kind == Kind::Device) {
            journal.devices.push_back(record);
            continue;
        }
        journal.done = journal.done || record.kind == Kind::Done;
        if (record.kind == Kind::Done || (only && record.kind != *only))
            continue;
        // A record that leads elsewhere is none of this journal's.
        const auto path = fileSystem.absolute(record.path);
        if (!path)
            continue;
        record.path = *path;
        if (record.kind == Kind::Kept || record.kind == Kind::Aside) {
            const auto value = fileSystem.absolute(record.value);
            if (!value)
                continue;
            record.value = value->string();
        }
        journal.records.push_back(std::move(record));
    }
    return journal;
}

bool append(const fs::path& journal, const std::string& records) {
    return appendFile(journal, records) && syncPath(journal) && syncPath(journal.parent_path());
}

/// What a member's header says of it.
struct Header {
    char type = '0';
    std::uint64_t size = 0;
    std::int64_t mtime = 0;

    bool operator==(const Header&) const = default;
    bool isFile() const { return type == '0' || type == '7'; }
};

std::optional<Header> headerIn(const std::string& value) {
    Header header;
    std::istringstream fields(value);
    if (!(fields >> header.type >> header.size >> header.mtime))
        return std::nullopt;
    return header;
}

std::string describe(const TarMember& member) {
    return std::string(1, member.type) + ' ' + std::to_string(member.size) + ' ' + std::to_string(member.mtime);
}

/// Whether what stands now is as tar writes the member whole.
bool matches(const std::optional<struct stat>& now, const Header& member) {
    if (!now)
        return false;
    switch (member.type) {
    case '0':
    case '7':
        // A stick's file system may keep the time to two seconds only.
        return S_ISREG(now->st_mode) && static_cast<std::uint64_t>(now->st_size) == member.size &&
               std::abs(now->st_mtime - member.mtime) <= 2;
    case '1':
        return S_ISREG(now->st_mode);
    case '2':
        return S_ISLNK(now->st_mode);
    case '3':
        return S_ISCHR(now->st_mode);
    case '4':
        return S_ISBLK(now->st_mode);
    case '5':
        return S_ISDIR(now->st_mode);
    case '6':
        return S_ISFIFO(now->st_mode);
    default:
        return false;
    }
}

/// Tells what tar left at each member's path from what someone else has put there since. A path that the archive
/// names more than once is judged by the last of its members that tar has written.
class TarsWork {
public:
    explicit TarsWork(const std::vector<Record>& records) {
        std::map<fs::path, fs::path> seconds;
        std::set<fs::path> added;
        std::size_t order = 0;
        for (const Record& record : records) {
            if (const auto header = headerIn(record.value); record.kind == Kind::Member && header)
                members[record.path].emplace_back(order++, *header);
            else if (record.kind == Kind::Kept)
                seconds[record.path] = record.value;
            else if (record.kind == Kind::Added)
                added.insert(record.path);
        }
        // Files that tar hasn't written yet: their paths are missing, or still the very file of the second name.
        std::set<std::size_t> unwritten;
        std::map<fs::path, bool> changed;
        for (const auto& [path, named] : members) {
            struct stat now {};
            struct stat old {};
            const bool stands = lstat(path.c_str(), &now) == 0;
            const bool kept = seconds.contains(path) && lstat(seconds[path].c_str(), &old) == 0;
            // Both looked at now, on one mount: a second name that is a link is the very file that stands.
            changed[path] = added.contains(path) || (kept && stands && now.st_ino != old.st_ino);
            for (const auto& [at, member] : named) {
                if (member.isFile() && (!stands || (kept && now.st_ino == old.st_ino)))
                    unwritten.insert(at);
            }
        }
        // How far tar came: the furthest file that it has written whole, in place of an old one or where none stood.
        // Of the members of one path that look alike, tar has passed a later one only if it wrote every file between.
        std::optional<std::size_t> last;
        for (const auto& [path, named] : members) {
            const auto now = linkStatus(path);
            std::optional<std::size_t> written;
            for (const auto& [at, member] : named) {
                if (!member.isFile() || !matches(now, member))
                    continue;
                if (!written || unwritten.upper_bound(*written) == unwritten.lower_bound(at))
                    written = at;
            }
            if (changed[path] && written)
                last = std::max(last.value_or(0), *written);
        }
        for (const auto& [path, named] : members) {
            for (const auto& [at, member] : named) {
                if (member.isFile() && (!last || at > *last) && at < next) {
                    next = at;
                    torn = member;
                }
            }
        }
    }

    /// Whether what stands at `path` is as the job left it. Paths that are no member's are the job's own.
    bool left(const fs::path& path) const {
        const auto named = members.find(path);
        if (named == members.end())
            return true;
        const auto now = linkStatus(path);
        if (std::ranges::any_of(named->second, [&](const auto& member) { return matches(now, member.second); }))
            return true;
        // Tar stopped inside the file that follows the furthest one that it wrote whole.
        return std::ranges::any_of(named->second, [&](const auto& member) { return member.first == next; }) && now &&
               S_ISREG(now->st_mode) && static_cast<std::uint64_t>(now->st_size) <= torn.size;
    }

private:
    std::map<fs::path, std::vector<std::pair<std::size_t, Header>>> members; ///< By path, in the archive's order.
    std::size_t next = std::numeric_limits<std::size_t>::max(); ///< The file that tar was writing when it stopped.
    Header torn{};                                              ///< Its header.
};

/// Gives `path` back what has its second name: the old file, or what stepped aside. When something else stands there
/// now, that stays, and the old file gets a name of its own beside it, which is added to `beside`.
bool putBack(const fs::path& path, const fs::path& second, bool asLeft, std::vector<std::string>& beside) {
    const auto kept = linkStatus(second);
    if (!kept)
        return true; // Put back before, never moved, or gone with its folder.
    const auto now = linkStatus(path);
    if (now && now->st_dev == kept->st_dev && now->st_ino == kept->st_ino)
        return ::unlink(second.c_str()) == 0;
    if (!now || asLeft)
        return (!now || removeAll(path)) && renameFile(second, path);
    const auto name = freeName(path, besideSuffix);
    if (!name || !renameFile(second, *name))
        return false;
    beside.push_back(name->string());
    return true;
}

/// Removes what the job added, unless someone else has put something there since. A folder goes only when empty:
/// whatever else is in it stays.
bool removeAdded(const fs::path& path, bool asLeft) {
    const auto now = linkStatus(path);
    if (!now)
        return true;
    if (S_ISDIR(now->st_mode))
        return ::rmdir(path.c_str()) == 0 || errno == ENOTEMPTY || errno == EEXIST;
    return !asLeft || ::unlink(path.c_str()) == 0;
}

/// Puts back, last change first, what the records say. False when something couldn't be.
bool putBackAll(const std::vector<Record>& records, std::vector<std::string>& beside) {
    const TarsWork tar(records);
    bool whole = true;
    std::vector<fs::path> givenBack;
    for (const Record& change : std::vector<Record>(records.rbegin(), records.rend())) {
        const fs::path& path = change.path;
        if (!isPlain(path))
            continue;
        if (change.kind == Kind::Back)
            givenBack.push_back(path);
        else if (change.kind == Kind::Folder)
            keepMode(path, change.value);
        else if (change.kind == Kind::Kept && isSecondNameOf(change.value, path, keptSuffix))
            whole = putBack(path, change.value, tar.left(path), beside) && whole;
        else if (change.kind == Kind::Aside &&
                 isSecondNameOf(change.value, path, fs::path(change.value).extension().string()))
            whole = putBack(path, change.value, true, beside) && whole;
        else if (change.kind == Kind::Added && path.has_filename() &&
                 std::ranges::none_of(givenBack,
                                      [&](const fs::path& back) { return path == back || lies(path, back); }))
            whole = removeAdded(path, tar.left(path)) && whole;
    }
    return whole;
}

/// Lets the second names go once the job has been done and synced.
void dropSecondNames(const std::vector<Record>& records) {
    for (const Record& change : records) {
        if (change.kind == Kind::Kept && isSecondNameOf(change.value, change.path, keptSuffix))
            ::unlink(change.value.c_str());
    }
}

/// Lets a journal go once all that it covers has reached its device. False when that failed.
bool drop(const fs::path& journal) {
    if (!syncFileSystem(journal.parent_path()) || !removeFile(journal))
        return false;
    syncPath(journal.parent_path());
    return true;
}

/// Finishes, or puts back, what one journal covers. True when all is settled.
bool settleOne(const Found& journal, bool done, std::vector<std::string>& beside) {
    if (done) {
        dropSecondNames(journal.records);
        return true;
    }
    return putBackAll(journal.records, beside);
}

/// The tops of the file systems that are mounted now.
std::vector<fs::path> mountedTops() {
    std::vector<fs::path> tops;
    std::istringstream mounts(readFile("/proc/self/mounts").value_or(""));
    for (std::string line; std::getline(mounts, line);) {
        const std::vector<std::string> fields = splitWords(line);
        if (fields.size() < 2)
            continue;
        // Blanks and backslashes are written as octal escapes.
        std::string top;
        for (std::size_t at = 0; at < fields[1].size(); ++at) {
            unsigned code = 0;
            const char* const digits = fields[1].data() + at + 1;
            if (fields[1][at] == '\\' && at + 3 < fields[1].size() &&
                std::from_chars(digits, digits + 3, code, 8).ptr == digits + 3) {
                top += static_cast<char>(code);
                at += 3;
            } else {
                top += fields[1][at];
            }
        }
        tops.emplace_back(top);
    }
    return tops;
}

/// The journals of the other file systems that are mounted now and bear the flash journal's name, each once, however
/// many times its file system is mounted: where it can be written, if anywhere.
std::vector<std::pair<JobFileSystem, Found>> devicesJournals(const JobFileSystem& home) {
    std::vector<std::pair<JobFileSystem, Found>> journals;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<JobFileSystem> devices = JobFileSystem::mounted(home.journal().filename());
    std::stable_partition(devices.begin(), devices.end(), [](const JobFileSystem& device) {
        struct statvfs status {};
        return statvfs(device.top().c_str(), &status) == 0 && (status.f_flag & ST_RDONLY) == 0;
    });
    for (const JobFileSystem& device : devices) {
        const auto status = linkStatus(device.journal());
        if (device == home || !status || !S_ISREG(status->st_mode) ||
            !seen.emplace(status->st_dev, status->st_ino).second)
            continue;
        if (auto journal = found(device))
            journals.emplace_back(device, std::move(*journal));
    }
    return journals;
}

/// Whether `text` is a job's id, as `newId` makes them.
bool isId(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789-") == std::string_view::npos;
}

/// The flash's journals: `home`'s, and those that earlier jobs, cut short and waiting on devices that are away, left
/// beside it under its name and their ids, as `begin` kept them.
std::vector<JobFileSystem> flashJournals(const JobFileSystem& home) {
    std::vector<JobFileSystem> all{home};
    std::error_code error;
    const std::string kept = home.journal().filename().string() + '.';
    std::vector<fs::path> earlier;
    for (const fs::directory_entry& entry : fs::directory_iterator(home.journal().parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kept) && isId(name.substr(kept.size())) && entry.is_regular_file(error) &&
            !entry.is_symlink())
            earlier.push_back(entry.path());
    }
    std::ranges::sort(earlier);
    for (const fs::path& journal : earlier)
        all.push_back(JobFileSystem::flash(journal));
    return all;
}

std::string newId() {
    std::random_device random;
    return std::to_string(random()) + '-' + std::to_string(random());
}

} // namespace

JobFileSystem::JobFileSystem(fs::path top, fs::path journal, std::uint64_t mount)
    : topFolder(std::move(top)), journalFile(std::move(journal)), mount(mount) {}

JobFileSystem JobFileSystem::flash(const fs::path& journal) {
    const fs::path folder = standing(whereWritten(withoutSlash(fs::absolute(journal))).parent_path());
    const std::uint64_t mount = mountOf(folder).value_or(0);
    return {topOfMount(folder, mount), journal, mount};
}

JobFileSystem JobFileSystem::holding(const fs::path& path, const std::string& journalName) {
    const fs::path written = whereWritten(withoutSlash(path));
    // The top of a mounted file system belongs to it, not to the folder that it is mounted in.
    const auto status = linkStatus(written);
    const auto own = status && S_ISDIR(status->st_mode) ? mountOf(written) : std::nullopt;
    const fs::path folder = own && written.has_relative_path() && mountOf(written.parent_path()) != own
                                ? written
                                : standing(written.parent_path());
    const std::uint64_t mount = mountOf(folder).value_or(0);
    const fs::path top = topOfMount(folder, mount);
    return {top, top / journalName, mount};
}

std::vector<JobFileSystem> JobFileSystem::mounted(const std::string& journalName) {
    std::vector<JobFileSystem> all;
    for (const fs::path& top : mountedTops()) {
        // A top that another mount hides is no way to its file system.
        if (const auto mount = mountOf(top); mount && isPlain(top) && topOfMount(top, *mount) == top)
            all.push_back({top, top / journalName, *mount});
    }
    return all;
}

std::optional<fs::path> JobFileSystem::folderAt(const fs::path& folder) const {
    if (const auto known = folders.find(folder.string()); known != folders.end())
        return known->second;
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(folder, error);
    if (error)
        resolved = folder.lexically_normal();
    const fs::path inside = resolved.lexically_relative(topFolder);
    const bool here = !inside.empty() && *inside.begin() != ".." && mountOf(standing(resolved)) == mount;
    return folders[folder.string()] = here ? std::optional(resolved) : std::nullopt;
}

std::optional<fs::path> JobFileSystem::relative(const fs::path& path) const {
    const fs::path plain = withoutSlash(path);
    const auto status = linkStatus(plain);
    fs::path written;
    if (status && S_ISDIR(status->st_mode)) {
        // A folder may be the top of a file system of its own.
        written = whereWritten(plain);
        if (!(holding(written, journalFile.filename()) == *this))
            return std::nullopt;
    } else if (const auto folder = plain.has_relative_path() ? folderAt(plain.parent_path()) : std::nullopt) {
        written = *folder / plain.filename();
    } else {
        return std::nullopt;
    }
    const fs::path inside = written.lexically_relative(topFolder);
    if (inside.empty() || *inside.begin() == "..")
        return std::nullopt;
    return inside;
}

std::optional<fs::path> JobFileSystem::absolute(const fs::path& relative) const {
    if (relative.empty() || relative.string().find('\0') != std::string::npos)
        return std::nullopt;
    // Journals of before named their paths as the flash saw them: those that lie below the top as it is now.
    if (relative.is_absolute()) {
        const fs::path below = relative.lexically_relative(topFolder);
        return isPlain(relative) && !below.empty() && below.is_relative() ? absolute(below) : std::nullopt;
    }
    if (relative == ".")
        return topFolder;
    if (relative != relative.lexically_normal() || !relative.has_filename() ||
        std::ranges::any_of(relative, [](const fs::path& name) { return name == ".." || name == "."; }))
        return std::nullopt;
    const auto written = this->relative(topFolder / relative);
    if (!written)
        return std::nullopt;
    return *written == "." ? topFolder : topFolder / *written;
}

/// One change as the job makes it: `path` and, for a second name, `beside`, as the job sees them.
struct Unpacking::Change {
    Kind kind;
    fs::path path;
    std::string value{};
    std::optional<fs::path> beside{};
};

Unpacking::Unpacking(const std::string& journal) {
    journals.push_back({.fileSystem = JobFileSystem::flash(journal)});
}

Unpacking::~Unpacking() {
    if (open)
        undo();
}

std::optional<std::pair<std::size_t, fs::path>> Unpacking::journalFor(const fs::path& path) {
    // A path lies on one file system at the most: one of those met so far, as its folder's, or a new one.
    const fs::path folder = withoutSlash(path).parent_path();
    if (const auto known = folderJournals.find(folder.string()); known != folderJournals.end()) {
        if (const auto inside = journals[known->second].fileSystem.relative(path))
            return std::pair{known->second, *inside};
    }
    for (std::size_t at = 0; at < journals.size(); ++at) {
        if (const auto inside = journals[at].fileSystem.relative(path)) {
            folderJournals[folder.string()] = at;
            return std::pair{at, *inside};
        }
    }
    const JobFileSystem fileSystem = JobFileSystem::holding(path, journals.front().fileSystem.journal().filename());
    std::size_t at = 0;
    while (at < journals.size() && !(journals[at].fileSystem == fileSystem))
        ++at;
    if (at == journals.size())
        journals.push_back({.fileSystem = fileSystem});
    const auto inside = journals[at].fileSystem.relative(path);
    if (!inside)
        return std::nullopt;
    return std::pair{at, *inside};
}

UnpackingError Unpacking::unwritable(const fs::path& path) const {
    const fs::path written = whereWritten(withoutSlash(path));
    const bool flash = JobFileSystem::holding(written, journals.front().fileSystem.journal().filename()) ==
                       journals.front().fileSystem;
    return UnpackingError{.kind = UnpackingError::Kind::Unwritable, .path = path.string(), .flash = flash};
}

std::optional<UnpackingError> Unpacking::writeDown(std::size_t which, const std::string& records) {
    Journal& journal = journals[which];
    const fs::path& path = journal.fileSystem.journal();
    if (!journal.started) {
        // The flash's journal names this one before it exists, so that a put-back finds it.
        const std::string device = encoded(Record{Kind::Device, journal.fileSystem.top(), std::to_string(which)});
        if (!append(journals.front().fileSystem.journal(), device))
            return unwritable(journals.front().fileSystem.journal());
        // A device that can't take its journal is named by its top.
        if (!replaceFile(path, encoded(Record{Kind::Job, jobName, id}) + device) || !syncPath(journal.fileSystem.top()))
            return unwritable(journal.fileSystem.top());
        journal.started = true;
    }
    if (!records.empty() && !append(path, records))
        return unwritable(which == 0 ? path : journal.fileSystem.top());
    return std::nullopt;
}

bool Unpacking::writeDown(const Change& change) {
    const auto where = journalFor(change.path);
    if (!where)
        return false;
    std::string value = change.value;
    if (change.beside) {
        const auto beside = journals[where->first].fileSystem.relative(*change.beside);
        if (!beside)
            return false;
        value = beside->string();
    }
    return !writeDown(where->first, encoded(Record{change.kind, where->second, value}));
}

std::optional<UnpackingError> Unpacking::begin(const std::string& job) {
    const JobFileSystem& home = journals.front().fileSystem;
    // A job that was cut short and waits only on devices that are away needs the flash no more: their journals
    // carry their parts. One that was done must still tell them so.
    if (const auto settled = settle(home.journal());
        settled && !settled->whole && (settled->done || !settled->onlyAway))
        return UnpackingError{.kind = UnpackingError::Kind::Waits, .path = home.journal().string(), .flash = true};
    // Its flash journal still names those devices, so that each start says which hold its files: it stays, by its id.
    if (const auto earlier = found(home); earlier && isId(earlier->id)) {
        const fs::path kept = home.journal().string() + '.' + earlier->id;
        if (!renameFile(home.journal(), kept) || !syncPath(home.journal().parent_path()))
            return unwritable(home.journal());
    }
    id = newId();
    jobName = job;
    if (!replaceFile(home.journal(), encoded(Record{Kind::Job, job, id})) || !syncPath(home.journal().parent_path()))
        return unwritable(home.journal());
    journals.front().started = true;
    open = true;
    return std::nullopt;
}

std::optional<UnpackingError> Unpacking::prepare(const std::vector<TarMember>& members, const std::string& target) {
    const fs::path root = withoutSlash(target);
    // No member may take a journal's place, or the second name that another member's path would get.
    const fs::path journalName = journals.front().fileSystem.journal().filename();
    std::set<fs::path> paths;
    for (const TarMember& member : members)
        paths.insert(withoutSlash(root / member.path));
    for (const TarMember& member : members) {
        std::string name = withoutSlash(root / member.path).string();
        name.erase(name.find_last_not_of('~') + 1);
        const bool second = name.ends_with(keptSuffix) &&
                            paths.contains(fs::path(name.substr(0, name.size() - std::string_view(keptSuffix).size())));
        if (member.path.filename() == journalName || second) {
            undo();
            return UnpackingError{.kind = UnpackingError::Kind::OwnName, .path = member.path.string()};
        }
    }
    std::set<fs::path> recorded;
    std::map<std::size_t, std::vector<Record>> records;
    std::vector<std::pair<fs::path, fs::path>> seconds;
    std::optional<fs::path> astray;
    const auto note = [&](Kind kind, const fs::path& path, std::string value = {},
                          const std::optional<fs::path>& beside = {}) {
        const auto where = journalFor(path);
        const auto second = beside && where ? journals[where->first].fileSystem.relative(*beside) : std::nullopt;
        if (!where || (beside && !second)) {
            astray = astray.value_or(path);
            return;
        }
        records[where->first].push_back({kind, where->second, second ? second->string() : std::move(value)});
    };
    for (const TarMember& member : members) {
        const fs::path path = withoutSlash(root / member.path);
        note(Kind::Member, path, describe(member));
        std::vector<fs::path> way{path};
        for (fs::path up = path.parent_path(); lies(up, root); up = up.parent_path())
            way.push_back(up);
        std::reverse(way.begin(), way.end());
        for (const fs::path& place : way) {
            if (recorded.contains(place))
                continue;
            const auto standing = linkStatus(place);
            struct stat folder {};
            if (!standing) {
                recorded.insert(place);
                note(Kind::Added, place);
            } else if (place != path) {
                continue; // A folder on the way, which a later member may still name.
            } else if (recorded.insert(place); member.folder) {
                if (stat(place.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode))
                    note(Kind::Folder, place,
                         std::to_string(folder.st_mode) + ' ' + std::to_string(folder.st_uid) + ' ' +
                             std::to_string(folder.st_gid));
            } else if (!S_ISDIR(standing->st_mode)) {
                const auto second = freeName(place, keptSuffix);
                if (!second) {
                    undo();
                    return unwritable(place);
                }
                seconds.emplace_back(place, *second);
                note(Kind::Kept, place, {}, *second);
            }
        }
    }
    if (astray) {
        undo();
        return unwritable(*astray);
    }
    for (const auto& [journal, written] : records) {
        if (auto error = writeDown(journal, encoded(written))) {
            undo();
            return error;
        }
    }
    for (const auto& [path, second] : seconds) {
        if (!secondName(path, second)) {
            undo();
            return unwritable(path);
        }
    }
    for (const Journal& journal : journals) {
        if (!syncFileSystem(journal.fileSystem.top())) {
            undo();
            return unwritable(journal.fileSystem.top());
        }
    }
    return std::nullopt;
}

bool Unpacking::keep(const fs::path& path) {
    const auto second = freeName(path, keptSuffix);
    return second && writeDown(Change{.kind = Kind::Kept, .path = path, .beside = *second}) &&
           secondName(path, *second);
}

std::optional<std::string> Unpacking::moveAside(const fs::path& path, const std::string& aside) {
    const auto second = freeName(fs::path(aside), "");
    if (!second || !isSecondNameOf(*second, path, second->extension().string()) ||
        !writeDown(Change{.kind = Kind::Aside, .path = path, .beside = *second}) || !renameFile(path, *second))
        return std::nullopt;
    return second->string();
}

bool Unpacking::giveBack(const fs::path& path, const std::string& aside) {
    return isSecondNameOf(aside, path, fs::path(aside).extension().string()) && linkStatus(aside) &&
           writeDown(Change{.kind = Kind::Back, .path = path}) && (!linkStatus(path) || removeAll(path)) &&
           renameFile(aside, path);
}

bool Unpacking::remove(const fs::path& path) {
    return !linkStatus(path) || (keep(path) && (::unlink(path.c_str()) == 0 || !linkStatus(path)));
}

bool Unpacking::write(const fs::path& path, const std::string& content) {
    // What a link leads to is what is replaced.
    std::error_code ignored;
    const fs::path file = fs::weakly_canonical(path, ignored);
    return (linkStatus(file) ? keep(file) : writeDown(Change{.kind = Kind::Added, .path = file})) &&
           replaceFile(file, content);
}

void Unpacking::keepFolderModes() {
    for (const Journal& journal : journals) {
        for (const Record& change : found(journal.fileSystem, Kind::Folder).value_or(Found{}).records)
            keepMode(change.path, change.value);
    }
}

std::optional<UnpackingError> Unpacking::finish() {
    // Everything that tar wrote must have reached the devices before the job counts as done: first in the flash.
    for (const Journal& journal : journals) {
        if (journal.started && !syncFileSystem(journal.fileSystem.top()))
            return unwritable(journal.fileSystem.top());
    }
    const std::string done = encoded(Record{Kind::Done, "."});
    for (std::size_t at = 0; at < journals.size(); ++at) {
        if (journals[at].started && !append(journals[at].fileSystem.journal(), done)) {
            if (at == 0)
                return unwritable(journals[at].fileSystem.journal());
            break; // Done all the same: the next start tells that journal so.
        }
    }
    open = false;
    settle(journals.front().fileSystem.journal());
    return std::nullopt;
}

Unpacking::Settled Unpacking::undo() {
    open = false;
    return settle(journals.front().fileSystem.journal()).value_or(Settled{});
}

bool Unpacking::waits(const std::string& journal) {
    const JobFileSystem home = JobFileSystem::flash(journal);
    return flashJournals(home).size() > 1 || linkStatus(journal) || !devicesJournals(home).empty();
}

std::optional<Unpacking::Settled> Unpacking::settle(const std::string& journal) {
    const JobFileSystem home = JobFileSystem::flash(journal);
    std::optional<Settled> settled;
    const auto devices = devicesJournals(home);
    std::set<fs::path> handled;
    const auto settlePart = [&](const Found& part, bool done) {
        const bool told = !done || part.done || append(part.path, encoded(Record{Kind::Done, "."}));
        const bool whole = told && settleOne(part, done, settled->keptBeside) && drop(part.path);
        settled->whole = whole && settled->whole;
        settled->onlyAway = whole && settled->onlyAway;
        handled.insert(part.path);
    };
    for (const JobFileSystem& flashPart : flashJournals(home)) {
        const auto flash = found(flashPart);
        if (!flash)
            continue;
        if (!settled)
            settled = Settled{.job = flash->job, .done = flash->done};
        for (const Record& device : flash->devices) {
            const auto part = std::ranges::find_if(devices, [&](const auto& each) {
                return each.second.id == flash->id && std::ranges::any_of(each.second.devices, [&](const Record& own) {
                           return own.value == device.value;
                       });
            });
            if (part != devices.end()) {
                settlePart(part->second, flash->done);
                continue;
            }
            // Where a file system is mounted under its old name and holds no journal of the job, that journal was
            // never made, or is gone. Else its device is away: a job that was done waits to tell it so, and one that
            // was cut short leaves its part to it.
            if (isMountTop(device.path))
                continue;
            settled->away.push_back(device.path.string());
            settled->whole = false;
        }
        const bool ownPart = settleOne(*flash, flash->done, settled->keptBeside);
        settled->onlyAway = ownPart && settled->onlyAway;
        if (std::ranges::none_of(flash->devices, [&](const Record& device) {
                return std::ranges::find(settled->away, device.path.string()) != settled->away.end();
            })) {
            settled->whole = ownPart && settled->whole && drop(flashPart.journal());
        } else if (ownPart) {
            // The flash keeps only what it must know: the job, whether it was done, and the devices that are away.
            std::vector<Record> kept{{Kind::Job, flash->job, flash->id}};
            for (const Record& device : flash->devices) {
                if (std::ranges::find(settled->away, device.path.string()) != settled->away.end())
                    kept.push_back(device);
            }
            if (flash->done)
                kept.push_back({Kind::Done, "."});
            std::ignore = syncFileSystem(home.top()) && replaceFile(flashPart.journal(), encoded(kept));
        }
    }
    // Those whose flash journal has gone, as a flash takes it, or that belong to another job.
    for (const auto& [device, part] : devices) {
        if (handled.contains(part.path))
            continue;
        if (!settled)
            settled = Settled{.job = part.job, .done = part.done};
        settlePart(part, part.done);
    }
    return settled;
}

} // namespace common
