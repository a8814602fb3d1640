// The journal of an unpacking
// ===========================
//
// Each file system that a job changes holds a journal of its own: the job's journal in the flash, given by its caller
// ("/etc/NAME.journal"), covers the flash alone, and every other file system gets NAME.journal at its top, beside
// what it covers. A journal is a run of records, each three fields ended by a NUL each:
//
//     KIND NUL PATH NUL VALUE NUL
//
// A record counts only when its last NUL has reached the device: a power cut inside one leaves it uncounted. The kinds:
//
//     job     PATH is what the job is for, VALUE the job's id. The first record of every journal.
//     home    PATH is the flash's journal of the same job. The second record of a journal on another file system.
//     device  PATH is the journal of another file system, VALUE that file system's top. Only in the flash's journal,
//             written before that journal is first made.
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
// - The job is done once the flash's journal holds "done". It is written there first, only after every file system
//   that the job changed has been synced, and then into each other journal. A journal of another file system that
//   lacks it counts as done only while the flash's journal of the same id says so.
// - A put-back goes last record first, and touches a path only while it stands as the job left it: as before, as tar
//   wrote it whole (the type, size and time of its member), or torn inside the one member that tar was writing when it
//   stopped (the first after the last one written whole). Anything else stays, and the old file is kept beside it.
// - A journal is removed only after all that it covers has been put back, or let go once done, and synced. The
//   flash's journal goes last, and stays while a device that it must tell of the job's end is away.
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

enum class Kind { Job, Home, Device, Member, Added, Folder, Kept, Aside, Back, Done };

constexpr std::array<std::pair<Kind, const char*>, 10> kindNames{{{Kind::Job, "job"},
                                                                  {Kind::Home, "home"},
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

/// Which mount a path lies on; its device where the system can't tell.
std::optional<std::uint64_t> mountOf(const fs::path& path) {
    struct statx status {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0)
        return std::nullopt;
    if ((status.stx_mask & STATX_MNT_ID) != 0)
        return status.stx_mnt_id;
    return static_cast<std::uint64_t>(status.stx_dev_major) << 32U | status.stx_dev_minor;
}

/// The top folder of the file system that holds `path`, or would hold it.
fs::path topOf(fs::path path) {
    while (!linkStatus(path) && path.has_relative_path())
        path = path.parent_path();
    const auto mount = mountOf(path);
    while (path.has_relative_path() && mountOf(path.parent_path()) == mount)
        path = path.parent_path();
    return path;
}

bool isMountTop(const fs::path& path) {
    const auto mount = mountOf(path);
    return mount && (!path.has_relative_path() || mountOf(path.parent_path()) != mount);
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

/// One journal as it was found.
struct Found {
    fs::path path;
    std::vector<Record> records{};
    std::string job{};
    std::string id{};
    fs::path home{};
    bool done = false;
};

std::optional<Found> found(const fs::path& path) {
    const auto text = readFile(path);
    if (!text)
        return std::nullopt;
    Found journal{.path = path, .records = decoded(*text)};
    for (const Record& record : journal.records) {
        if (record.kind == Kind::Job) {
            journal.job = record.path;
            journal.id = record.value;
        } else if (record.kind == Kind::Home) {
            journal.home = record.path;
        }
        journal.done = journal.done || record.kind == Kind::Done;
    }
    return journal;
}

bool append(const fs::path& journal, const std::string& records) {
    return appendFile(journal, records) && syncPath(journal) && syncPath(journal.parent_path());
}

/// What a member's header says of it, and where it comes in the archive: once, or more often.
struct Written {
    char type = '0';
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::vector<std::size_t> orders{};
};

/// Tells what tar left at each member's path from what someone else has put there since.
class TarsWork {
public:
    explicit TarsWork(const std::vector<Record>& records) {
        std::map<fs::path, std::string> seconds;
        std::set<fs::path> added;
        std::size_t order = 0;
        for (const Record& record : records) {
            Written member;
            std::istringstream fields(record.value);
            if (record.kind == Kind::Member && fields >> member.type >> member.size >> member.mtime) {
                const auto known = members.find(record.path);
                member.orders = known == members.end() ? std::vector<std::size_t>() : known->second.orders;
                member.orders.push_back(order++);
                members[record.path] = member;
            } else if (record.kind == Kind::Kept)
                seconds[record.path] = record.value;
            else if (record.kind == Kind::Added)
                added.insert(record.path);
        }
        // How far tar came: the last file that it has written whole, in place of an old one or where none stood.
        std::optional<std::size_t> last;
        for (const auto& [path, member] : members) {
            const auto now = linkStatus(path);
            const auto old = seconds.contains(path) ? linkStatus(seconds[path]) : std::nullopt;
            const bool changed = added.contains(path) || (old && now && now->st_ino != old->st_ino);
            if (isFile(member) && changed && isWhole(path, member))
                last = std::max(last.value_or(0), member.orders.front());
        }
        for (const auto& [path, member] : members) {
            for (const std::size_t at : member.orders) {
                if (isFile(member) && (!last || at > *last))
                    next = std::min(next, at);
            }
        }
    }

    /// Whether what stands at `path` is as the job left it. Paths that are no member's are the job's own.
    bool left(const fs::path& path) const {
        const auto member = members.find(path);
        if (member == members.end() || isWhole(path, member->second))
            return true;
        // Tar stopped inside the file that follows the last one that it wrote whole.
        const auto now = linkStatus(path);
        return std::ranges::find(member->second.orders, next) != member->second.orders.end() && now &&
               S_ISREG(now->st_mode) && static_cast<std::uint64_t>(now->st_size) <= member->second.size;
    }

private:
    static bool isFile(const Written& member) { return member.type == '0' || member.type == '7'; }

    static bool isWhole(const fs::path& path, const Written& member) {
        const auto now = linkStatus(path);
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

    std::map<fs::path, Written> members;
    std::size_t next = std::numeric_limits<std::size_t>::max(); ///< The file that tar was writing when it stopped.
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

/// Each of these file systems. False when a sync failed.
bool syncAll(const std::vector<fs::path>& tops) {
    bool all = true;
    for (const fs::path& top : std::set<fs::path>(tops.begin(), tops.end()))
        all = syncFileSystem(top) && all;
    return all;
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

/// The journals of other file systems that bear the flash journal's name.
std::vector<fs::path> devicesJournals(const fs::path& home) {
    std::set<fs::path> journals;
    for (const fs::path& top : mountedTops()) {
        const fs::path journal = top / home.filename();
        if (journal != home && linkStatus(journal))
            journals.insert(journal);
    }
    return {journals.begin(), journals.end()};
}

std::string newId() {
    std::random_device random;
    return std::to_string(random()) + '-' + std::to_string(random());
}

} // namespace

Unpacking::Unpacking(const std::string& journal) {
    const fs::path home(journal);
    journals.push_back({.path = home, .top = topOf(home.parent_path())});
}

Unpacking::~Unpacking() {
    if (open)
        undo();
}

std::size_t Unpacking::journalFor(const fs::path& path) {
    const fs::path top = topOf(path);
    for (std::size_t at = 0; at < journals.size(); ++at) {
        if (journals[at].top == top)
            return at;
    }
    journals.push_back({.path = top / journals.front().path.filename(), .top = top});
    return journals.size() - 1;
}

std::optional<UnpackingError> Unpacking::writeDown(std::size_t which, const std::string& records) {
    Journal& journal = journals[which];
    const auto unwritable = [&](const fs::path& path) {
        return UnpackingError{.kind = UnpackingError::Kind::Unwritable, .path = path.string()};
    };
    if (!journal.started) {
        // The flash's journal names this one before it exists, so that a put-back finds it.
        const Journal& home = journals.front();
        if (!append(home.path, encoded(Record{Kind::Device, journal.path, journal.top.string()})) ||
            !replaceFile(journal.path,
                         encoded(Record{Kind::Job, jobName, id}) + encoded(Record{Kind::Home, home.path})) ||
            !syncPath(journal.top))
            return unwritable(journal.path);
        journal.started = true;
    }
    if (!records.empty() && !append(journal.path, records))
        return unwritable(journal.path);
    return std::nullopt;
}

std::optional<UnpackingError> Unpacking::begin(const std::string& job) {
    settle(journals.front().path);
    if (waits(journals.front().path))
        return UnpackingError{.kind = UnpackingError::Kind::Waits, .path = journals.front().path.string()};
    id = newId();
    jobName = job;
    Journal& home = journals.front();
    if (!replaceFile(home.path, encoded(Record{Kind::Job, job, id})) || !syncPath(home.path.parent_path()))
        return UnpackingError{.kind = UnpackingError::Kind::Unwritable, .path = home.path.string()};
    home.started = true;
    open = true;
    return std::nullopt;
}

std::optional<UnpackingError> Unpacking::prepare(const std::vector<TarMember>& members, const std::string& target) {
    const fs::path root = withoutSlash(target);
    // No member may take a journal's place, or the second name that another member's path would get.
    const fs::path journalName = journals.front().path.filename();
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
    const auto note = [&](Record record) { records[journalFor(record.path)].push_back(std::move(record)); };
    for (const TarMember& member : members) {
        const fs::path path = withoutSlash(root / member.path);
        note({Kind::Member, path,
              std::string(1, member.type) + ' ' + std::to_string(member.size) + ' ' + std::to_string(member.mtime)});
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
                note({Kind::Added, place});
            } else if (place != path) {
                continue; // A folder on the way, which a later member may still name.
            } else if (recorded.insert(place); member.folder) {
                if (stat(place.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode))
                    note({Kind::Folder, place,
                          std::to_string(folder.st_mode) + ' ' + std::to_string(folder.st_uid) + ' ' +
                              std::to_string(folder.st_gid)});
            } else if (!S_ISDIR(standing->st_mode)) {
                const auto second = freeName(place, keptSuffix);
                if (!second) {
                    undo();
                    return UnpackingError{.kind = UnpackingError::Kind::Unwritable, .path = place.string()};
                }
                seconds.emplace_back(place, *second);
                note({Kind::Kept, place, second->string()});
            }
        }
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
            return UnpackingError{.kind = UnpackingError::Kind::Unwritable, .path = path.string()};
        }
    }
    std::vector<fs::path> tops;
    for (const Journal& journal : journals)
        tops.push_back(journal.top);
    if (!syncAll(tops)) {
        undo();
        return UnpackingError{.kind = UnpackingError::Kind::Unwritable, .path = tops.back().string()};
    }
    return std::nullopt;
}

bool Unpacking::keep(const fs::path& path) {
    const auto second = freeName(path, keptSuffix);
    return second && !writeDown(journalFor(path), encoded(Record{Kind::Kept, path, second->string()})) &&
           secondName(path, *second);
}

std::optional<std::string> Unpacking::moveAside(const fs::path& path, const std::string& aside) {
    const auto second = freeName(fs::path(aside), "");
    if (!second || !isSecondNameOf(*second, path, second->extension().string()) ||
        writeDown(journalFor(path), encoded(Record{Kind::Aside, path, second->string()})) || !renameFile(path, *second))
        return std::nullopt;
    return second->string();
}

bool Unpacking::giveBack(const fs::path& path, const std::string& aside) {
    return isSecondNameOf(aside, path, fs::path(aside).extension().string()) && linkStatus(aside) &&
           !writeDown(journalFor(path), encoded(Record{Kind::Back, path})) && (!linkStatus(path) || removeAll(path)) &&
           renameFile(aside, path);
}

bool Unpacking::remove(const fs::path& path) {
    return !linkStatus(path) || (keep(path) && (::unlink(path.c_str()) == 0 || !linkStatus(path)));
}

bool Unpacking::write(const fs::path& path, const std::string& content) {
    // What a link leads to is what is replaced.
    std::error_code ignored;
    const fs::path file = fs::weakly_canonical(path, ignored);
    return (linkStatus(file) ? keep(file) : !writeDown(journalFor(file), encoded(Record{Kind::Added, file}))) &&
           replaceFile(file, content);
}

void Unpacking::keepFolderModes() {
    for (const Journal& journal : journals) {
        for (const Record& change : found(journal.path).value_or(Found{}).records) {
            if (change.kind == Kind::Folder)
                keepMode(change.path, change.value);
        }
    }
}

std::optional<UnpackingError> Unpacking::finish() {
    std::vector<fs::path> tops;
    for (const Journal& journal : journals) {
        if (journal.started)
            tops.push_back(journal.top);
    }
    // Everything that tar wrote must have reached the devices before the job counts as done: first in the flash.
    const std::string done = encoded(Record{Kind::Done, "/"});
    if (!syncAll(tops))
        return UnpackingError{.kind = UnpackingError::Kind::Unwritable, .path = tops.back().string()};
    for (std::size_t at = 0; at < journals.size(); ++at) {
        if (journals[at].started && !append(journals[at].path, done)) {
            if (at == 0)
                return UnpackingError{.kind = UnpackingError::Kind::Unwritable, .path = journals[at].path.string()};
            break; // Done all the same: the next start tells that journal so.
        }
    }
    open = false;
    settle(journals.front().path);
    return std::nullopt;
}

Unpacking::Settled Unpacking::undo() {
    open = false;
    return settle(journals.front().path).value_or(Settled{});
}

bool Unpacking::waits(const std::string& journal) {
    return linkStatus(journal) || !devicesJournals(journal).empty();
}

std::optional<Unpacking::Settled> Unpacking::settle(const std::string& journal) {
    const fs::path homePath(journal);
    std::optional<Settled> settled;
    std::set<fs::path> handled;
    if (const auto home = found(homePath)) {
        settled = Settled{.job = home->job, .done = home->done};
        for (const Record& device : home->records) {
            if (device.kind != Kind::Device)
                continue;
            handled.insert(device.path);
            const auto part = found(device.path);
            if (part && part->id == home->id) {
                const bool told = !home->done || part->done || append(part->path, encoded(Record{Kind::Done, "/"}));
                const bool whole = told && settleOne(*part, home->done, settled->keptBeside) && drop(part->path);
                settled->whole = whole && settled->whole;
            } else if (!part && home->done && !isMountTop(device.value)) {
                settled->whole = false; // Its device is away, and must still learn that the job was done.
            }
        }
        const bool own = settleOne(*home, home->done, settled->keptBeside);
        settled->whole = own && settled->whole && drop(homePath);
    }
    // Those whose flash journal has gone, as a flash takes it, or that belong to another job.
    for (const fs::path& path : devicesJournals(homePath)) {
        const auto part = found(path);
        if (handled.contains(path) || !part)
            continue;
        if (!settled)
            settled = Settled{.job = part->job, .done = part->done};
        const bool whole = settleOne(*part, part->done, settled->keptBeside) && drop(path);
        settled->whole = whole && settled->whole;
    }
    return settled;
}

} // namespace common
