#include "common/unpacking.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <ranges>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace common {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t blockSize = 512;
constexpr const char* keptSuffix = ".before-unpacking";

/// The bytes of an archive, gunzipped when they are gzipped, in the order in which they come.
class ArchiveBytes {
public:
    explicit ArchiveBytes(const std::string& archive) {
        std::string start(2, '\0');
        fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && pread(fd, start.data(), 2, 0) == 2 && start == "\x1f\x8b") {
            ::close(fd);
            fd = -1;
            gunzip.emplace(std::vector<std::string>{"gzip", "-dc", archive}, Streams::Output);
        }
    }
    ~ArchiveBytes() {
        if (fd >= 0)
            ::close(fd);
    }
    ArchiveBytes(const ArchiveBytes&) = delete;
    ArchiveBytes& operator=(const ArchiveBytes&) = delete;

    /// The bytes that come next; none at the end.
    std::string next() {
        if (!gunzip) {
            std::string bytes(chunk, '\0');
            const ssize_t count = fd < 0 ? -1 : TEMP_FAILURE_RETRY(::read(fd, bytes.data(), bytes.size()));
            bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
            return bytes;
        }
        while (gunzip->outputFd() >= 0) {
            pollfd pipe{.fd = gunzip->outputFd(), .events = POLLIN, .revents = 0};
            poll(&pipe, 1, 100);
            if (std::string bytes = gunzip->read(); !bytes.empty())
                return bytes;
        }
        return {};
    }

    /// Whether the bytes came to their end as they should. Waits for gzip's end.
    bool whole() {
        while (gunzip && !gunzip->status())
            poll(nullptr, 0, 1);
        return !gunzip || gunzip->status() == 0;
    }

private:
    static constexpr std::size_t chunk = 65536;

    int fd = -1;
    std::optional<Child> gunzip;
};

std::string field(std::string_view header, std::size_t at, std::size_t length) {
    const std::string_view bytes = header.substr(at, length);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

/// Octal, or base 256 when the first byte's high bit is set.
std::optional<std::uint64_t> number(std::string_view header, std::size_t at, std::size_t length) {
    std::string_view bytes = header.substr(at, length);
    if ((static_cast<unsigned char>(bytes[0]) & 0x80U) != 0) {
        std::uint64_t value = static_cast<unsigned char>(bytes[0]) & 0x7fU;
        for (const char byte : bytes.substr(1))
            value = value << 8U | static_cast<unsigned char>(byte);
        return value;
    }
    bytes.remove_prefix(std::min(bytes.find_first_not_of(' '), bytes.size()));
    std::uint64_t value = 0;
    const char* const end = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value, 8).ptr;
    return end == bytes.data() + bytes.size() || *end == ' ' || *end == '\0' ? std::optional(value) : std::nullopt;
}

/// The value of `key` in the records of a pax header, "LENGTH KEY=VALUE\n" each.
std::optional<std::string> paxValue(std::string_view records, const std::string& key) {
    std::optional<std::string> found;
    while (!records.empty()) {
        std::size_t length = 0;
        std::from_chars(records.data(), records.data() + records.size(), length);
        if (length == 0 || length > records.size())
            break;
        const std::string_view record = records.substr(0, length);
        const std::size_t gap = record.find(' ');
        if (gap != std::string_view::npos && record.substr(gap + 1).starts_with(key + '='))
            found = std::string(record.substr(gap + 2 + key.size(), length - gap - 3 - key.size()));
        records.remove_prefix(length);
    }
    return found;
}

/// As the box's tar strips a name: leading "/" and "../", and everything up to the last "/../".
fs::path tarPlace(std::string_view name) {
    for (bool stripped = true; stripped;) {
        stripped = true;
        if (name.starts_with('/'))
            name.remove_prefix(1);
        else if (name.starts_with("../"))
            name.remove_prefix(3);
        else if (const std::size_t up = name.find("/../"); up != std::string_view::npos)
            name.remove_prefix(up + 4);
        else
            stripped = false;
    }
    fs::path place = fs::path(name).lexically_normal();
    if (!place.empty() && !place.has_filename())
        place = place.parent_path();
    return place.empty() ? fs::path(".") : place;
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

std::string record(const std::string& kind, const fs::path& path, const std::string& value) {
    return kind + '\0' + path.string() + '\0' + value + '\0';
}

struct Record {
    std::string kind;
    fs::path path;
    std::string value;
};

/// The records that are whole: each of its three fields ended by its NUL.
std::vector<Record> recordsIn(std::string text) {
    text.erase(text.rfind('\0') + 1);
    const std::vector<std::string> fields = split(text, std::string(1, '\0'));
    std::vector<Record> records;
    for (std::size_t at = 0; at + 3 < fields.size(); at += 3)
        records.push_back({fields[at], fields[at + 1], fields[at + 2]});
    return records;
}

std::optional<struct stat> linkStatus(const fs::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

/// Absolute, and without "..", "." or a final "/".
bool isPlain(const fs::path& path) {
    return path.is_absolute() && path == path.lexically_normal() && (path == "/" || path.has_filename());
}

/// Whether `second` is a name that `path` was given beside it, with one of the suffixes.
bool isSecondNameOf(const fs::path& second, const fs::path& path, std::string_view suffix) {
    const std::string name = second.string();
    const std::string start = path.string() + std::string(suffix);
    return isPlain(path) && path.has_filename() && !suffix.empty() && name.starts_with(start) &&
           name.find_first_not_of('~', start.size()) == std::string::npos;
}

/// A name beside `path` that nothing has.
fs::path freeName(const fs::path& path, const std::string& suffix) {
    std::string name = path.string() + suffix;
    while (linkStatus(name))
        name += '~';
    return name;
}

bool removeAll(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    return !error;
}

/// Gives `path` back what has its second name: the old file, or what stepped aside.
bool putBack(const fs::path& path, const fs::path& second) {
    const auto kept = linkStatus(second);
    if (!kept)
        return isFolder(path.parent_path()); // Put back before, or never moved; unless its device is missing.
    const auto now = linkStatus(path);
    if (now && now->st_dev == kept->st_dev && now->st_ino == kept->st_ino)
        return ::unlink(second.c_str()) == 0;
    return (!now || removeAll(path)) && renameFile(second, path);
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

/// Each file system that holds one of these paths, once.
bool syncAll(const std::vector<Record>& records) {
    std::set<dev_t> synced;
    bool all = true;
    std::vector<fs::path> folders{"/"};
    for (const Record& change : records) {
        if (isPlain(change.path))
            folders.push_back(change.path.parent_path());
    }
    for (const fs::path& folder : folders) {
        struct stat status {};
        if (stat(folder.c_str(), &status) == 0 && synced.insert(status.st_dev).second)
            all = syncFileSystem(folder) && all;
    }
    return all;
}

/// Lets the journal go once all that it covers has reached the devices. False when a sync failed.
bool dropJournal(const std::string& journal, const std::vector<Record>& records) {
    if (!syncAll(records))
        return false;
    if (removeFile(journal))
        syncPath(fs::path(journal).parent_path());
    return true;
}

/// A second name beside the file: a hard link where the file system has them, so that the file stays in place while
/// tar runs, or else a rename.
bool secondName(const fs::path& path, const fs::path& second) {
    return ::link(path.c_str(), second.c_str()) == 0 || renameFile(path, second);
}

/// Lets the second names go once the job has been done and synced.
void dropSecondNames(const std::vector<Record>& records) {
    for (const Record& change : records) {
        if (change.kind == "kept" && isSecondNameOf(change.value, change.path, keptSuffix))
            ::unlink(change.value.c_str());
    }
}

/// Puts back, last change first, what the records say. False when something couldn't be.
bool putBackAll(const std::vector<Record>& records) {
    bool whole = true;
    std::vector<fs::path> givenBack;
    for (const Record& change : std::vector<Record>(records.rbegin(), records.rend())) {
        const fs::path& path = change.path;
        if (!isPlain(path))
            continue;
        if (change.kind == "back")
            givenBack.push_back(path);
        else if (change.kind == "folder")
            keepMode(path, change.value);
        else if ((change.kind == "kept" && isSecondNameOf(change.value, path, keptSuffix)) ||
                 (change.kind == "aside" &&
                  isSecondNameOf(change.value, path, fs::path(change.value).extension().string())))
            whole = putBack(path, change.value) && whole;
        else if (change.kind == "added" && path.has_filename() &&
                 std::ranges::none_of(givenBack,
                                      [&](const fs::path& back) { return path == back || lies(path, back); }))
            whole = (!linkStatus(path) || removeAll(path)) && whole;
    }
    return whole;
}

} // namespace

void TarWalk::feed(std::string_view bytes) {
    while (!bytes.empty() && stage != Stage::Ended && stage != Stage::Damaged) {
        const auto passed = static_cast<std::size_t>(std::min<std::uint64_t>(fileBytes, bytes.size()));
        const auto naming = static_cast<std::size_t>(std::min<std::uint64_t>(namedBytes, passed));
        named.append(bytes.substr(0, naming));
        namedBytes -= naming;
        fileBytes -= passed;
        const std::string_view part = bytes.substr(passed, blockSize - block.size());
        block += part;
        bytes.remove_prefix(passed + part.size());
        if (block.size() == blockSize) {
            stage = afterBlock();
            block.clear();
        }
    }
}

TarWalk::Stage TarWalk::afterBlock() {
    // Tar takes a header without a name, neither in its own field nor in the prefix, for an end block.
    if (block[0] == '\0' && block[345] == '\0') {
        // One that holds anything else would have tar pass over the files after it.
        if (stage == Stage::FirstHeader || block.find_first_not_of('\0') != std::string::npos)
            return Stage::Damaged;
        return stage == Stage::EndBlock ? Stage::Ended : Stage::EndBlock;
    }
    // Links, devices, folders and pipes have no content, whatever size they state.
    const char type = block[156];
    const auto size = type >= '1' && type <= '6' ? std::optional<std::uint64_t>(0) : number(block, 124, 12);
    if (!size)
        return Stage::Damaged;
    fileBytes = (*size + blockSize - 1) / blockSize * blockSize;
    meet();
    if (type == 'L' || type == 'x') {
        extension = type;
        namedBytes = *size;
    }
    return Stage::Headers;
}

void TarWalk::meet() {
    if (extension == 'L')
        longName = named.substr(0, named.find('\0'));
    else if (extension == 'x')
        paxPath = paxValue(named, "path");
    extension = 0;
    named.clear();
    const char type = block[156];
    if (met && field(block, 257, 5) != "ustar")
        met.reset();
    if (!met || type == 'L' || type == 'x' || type == 'K' || type == 'g')
        return;
    std::string name = field(block, 0, 100);
    if (std::string prefix = field(block, 345, 155); !prefix.empty())
        name = prefix.append("/").append(name);
    name = std::exchange(paxPath, std::nullopt).value_or(std::exchange(longName, std::nullopt).value_or(name));
    const bool folder = type == '5' || ((type == '0' || type == '\0') && name.ends_with('/'));
    const fs::path place = tarPlace(name);
    // A member that lies below one that is no folder: "." itself, or a folder on its way.
    bool through = place != "." && noFolders.contains(".");
    for (fs::path up = place.parent_path(); !through && !up.empty(); up = up.parent_path())
        through = noFolders.contains(up);
    if (through) {
        met.reset();
        return;
    }
    if (!folder)
        noFolders.insert(place);
    met->push_back({.path = place, .folder = folder});
}

std::optional<std::vector<TarMember>> readTarMembers(const std::string& archive) {
    ArchiveBytes bytes(archive);
    TarWalk walk;
    for (std::string part = bytes.next(); !part.empty(); part = bytes.next())
        walk.feed(part);
    if (!bytes.whole() || !walk.isWhole())
        return std::nullopt;
    return walk.members();
}

bool TarWalk::isWhole() const {
    return stage == Stage::Ended || (stage == Stage::EndBlock && block.empty());
}

Unpacking::Unpacking(std::string journal) : journal(std::move(journal)) {}

Unpacking::~Unpacking() {
    if (open)
        undo();
}

bool Unpacking::writeDown(const std::string& records) {
    return records.empty() ||
           (appendFile(journal, records) && syncPath(journal) && syncPath(fs::path(journal).parent_path()));
}

bool Unpacking::begin(const std::string& job) {
    if (waits(journal))
        return false;
    if (!replaceFile(journal, record("job", job, "")) || !syncPath(fs::path(journal).parent_path()))
        return false;
    open = true;
    return true;
}

bool Unpacking::prepare(const std::vector<TarMember>& members, const std::string& target) {
    const fs::path root = withoutSlash(target);
    std::set<fs::path> seen;
    std::set<std::pair<dev_t, ino_t>> files;
    std::string records;
    std::vector<std::pair<fs::path, fs::path>> seconds;
    for (const TarMember& member : members) {
        const fs::path path = withoutSlash(root / member.path);
        std::vector<fs::path> way{path};
        for (fs::path up = path.parent_path(); lies(up, root); up = up.parent_path())
            way.push_back(up);
        std::reverse(way.begin(), way.end());
        for (const fs::path& place : way) {
            if (!seen.insert(place).second)
                continue;
            const auto standing = linkStatus(place);
            struct stat folder {};
            if (!standing) {
                records += record("added", place, "");
            } else if (place != path) {
                continue;
            } else if (member.folder && stat(place.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
                records += record("folder", place,
                                  std::to_string(folder.st_mode) + ' ' + std::to_string(folder.st_uid) + ' ' +
                                      std::to_string(folder.st_gid));
            } else if (!S_ISDIR(standing->st_mode) && files.emplace(standing->st_dev, standing->st_ino).second) {
                seconds.emplace_back(place, freeName(place, keptSuffix));
                records += record("kept", place, seconds.back().second);
            }
        }
    }
    if (!writeDown(records)) {
        undo();
        return false;
    }
    const bool kept =
        std::ranges::all_of(seconds, [](const auto& second) { return secondName(second.first, second.second); });
    if (!kept || !syncAll(recordsIn(readFile(journal).value_or("")))) {
        undo();
        return false;
    }
    return true;
}

bool Unpacking::keep(const fs::path& path) {
    const fs::path second = freeName(path, keptSuffix);
    return writeDown(record("kept", path, second)) && secondName(path, second);
}

std::optional<std::string> Unpacking::moveAside(const fs::path& path, const std::string& aside) {
    const fs::path second = freeName(fs::path(aside), "");
    if (!isSecondNameOf(second, path, second.extension().string()) || !writeDown(record("aside", path, second)) ||
        !renameFile(path, second))
        return std::nullopt;
    return second.string();
}

bool Unpacking::giveBack(const fs::path& path, const std::string& aside) {
    return isSecondNameOf(aside, path, fs::path(aside).extension().string()) && linkStatus(aside) &&
           writeDown(record("back", path, "")) && (!linkStatus(path) || removeAll(path)) && renameFile(aside, path);
}

bool Unpacking::remove(const fs::path& path) {
    return !linkStatus(path) || (keep(path) && (::unlink(path.c_str()) == 0 || !linkStatus(path)));
}

bool Unpacking::write(const fs::path& path, const std::string& content) {
    // What a link leads to is what is replaced.
    std::error_code ignored;
    const fs::path file = fs::weakly_canonical(path, ignored);
    return (linkStatus(file) ? keep(file) : writeDown(record("added", file, ""))) && replaceFile(file, content);
}

void Unpacking::keepFolderModes() {
    const auto records = recordsIn(readFile(journal).value_or(""));
    for (const Record& change : records) {
        if (change.kind == "folder")
            keepMode(change.path, change.value);
    }
}

bool Unpacking::finish() {
    const auto records = recordsIn(readFile(journal).value_or(""));
    // Everything that tar wrote must have reached the devices before the job counts as done.
    if (!syncAll(records) || !writeDown(record("done", "/", "")))
        return false;
    open = false;
    dropSecondNames(records);
    dropJournal(journal, records);
    return true;
}

bool Unpacking::undo() {
    open = false;
    const auto settled = settle(journal);
    return !settled || settled->whole;
}

bool Unpacking::waits(const std::string& journal) {
    const auto settled = settle(journal);
    return settled && !settled->whole;
}

std::optional<Unpacking::Settled> Unpacking::settle(const std::string& journal) {
    const auto text = readFile(journal);
    if (!text)
        return std::nullopt;
    const std::vector<Record> records = recordsIn(*text);
    Settled settled;
    for (const Record& change : records) {
        if (change.kind == "job" || change.kind == "restore")
            settled.job = change.path;
        settled.done = settled.done || change.kind == "done";
    }
    if (settled.done)
        dropSecondNames(records);
    else
        settled.whole = putBackAll(records);
    if (settled.whole)
        settled.whole = dropJournal(journal, records);
    return settled;
}

} // namespace common
