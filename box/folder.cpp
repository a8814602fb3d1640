#include "box/box.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace box {
namespace {

namespace fs = std::filesystem;

/// How bubblewrap is started, and where it finds the box's folder, our parts, a program of ours and each device.
struct Start {
    std::vector<std::string> command;
    fs::path folder;
    fs::path parts;
    fs::path program;
    std::vector<std::pair<std::string, fs::path>> devices{};
};

/// Whatever changes root/ runs inside the sandbox, where a link that an archive has planted can't lead out of it.
/// `lib` tells whether the box's /lib is a link, if it is there.
std::vector<std::string> sandbox(std::optional<bool> lib, const Start& start) {
    const std::string libraries = BOX_LIBRARY_FOLDER;
    const std::vector<std::vector<std::string>> groups{
        start.command,
        {"--unshare-user", "--uid", "0", "--gid", "0", "--unshare-pid", "--unshare-ipc", "--unshare-uts"},
        {"--hostname", "demobox", "--cap-drop", "ALL", "--die-with-parent", "--new-session"},
        {"--clearenv", "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "HOME", "/home/root", "--chdir", "/"},
        {"--bind", start.folder / "root", "/"},
        {"--ro-bind", libraries, libraries, "--ro-bind", libraries, "/lib64"},
        {"--ro-bind", "/usr/lib/locale/C.utf8", "/usr/lib/locale/C.utf8"},
        {"--ro-bind", "/usr/lib/locale/C.utf8", "/usr/lib/locale/en_GB.utf8"},
        {"--ro-bind", BOX_FONT_FOLDER, "/usr/share/fonts"},
        // For a box started by root, a writable /proc would be the real kernel's settings.
        {"--proc", "/proc", "--remount-ro", "/proc", "--tmpfs", "/proc/bus"},
        {"--dev", "/dev", "--tmpfs", "/media", "--tmpfs", "/run"},
        {"--ro-bind", start.parts, "/run/box", "--ro-bind", start.folder, "/run/folder"}};
    std::vector<std::string> command;
    for (const auto& group : groups)
        command.insert(command.end(), group.begin(), group.end());
    if (!lib)
        command.insert(command.end(), {"--symlink", "usr/lib", "/lib"});
    else if (!*lib)
        command.insert(command.end(), {"--ro-bind", libraries, "/lib" / fs::path(libraries).filename()});
    return command;
}

/// The last word such as "7.4.002" in an image's version file; empty when there is none.
std::string versionIn(const std::string& text) {
    std::string spaced = text;
    for (char& character : spaced) {
        if (character != '.' && (character < '0' || character > '9'))
            character = ' ';
    }
    std::string version;
    for (const std::string& word : common::splitWords(spaced)) {
        if (const auto numbers = common::split(word, "."); numbers.size() >= 3 && !numbers.front().empty())
            version = common::join({numbers.begin(), numbers.begin() + 3}, ".");
    }
    return version;
}

constexpr int placeFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

/// Follows `names` from the folder `from`, as folders, following no link; the handle holds -1 when the way is broken.
Handle openWay(int from, const std::vector<std::string>& names) {
    Handle at(fcntl(from, F_DUPFD_CLOEXEC, 0));
    for (const std::string& name : names)
        at = Handle(openat(at.get(), name.c_str(), placeFlags | O_DIRECTORY));
    return at;
}

/// Whether the folder `folder` holds `name`, be it even a link that leads nowhere.
bool present(int folder, const std::string& name) {
    struct stat status {};
    return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

/// What the box's /lib is: a link, something else, or nothing.
std::optional<bool> libIsLink(int root) {
    struct stat status {};
    if (fstatat(root, "lib", &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return S_ISLNK(status.st_mode);
}

/// The names in the folder open at `folder`, which is `path`, sorted.
std::vector<std::string> namesIn(int folder, const fs::path& path) {
    DIR* const entries = fdopendir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries)
        throw Failure("can't list " + path.string());
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    }
    closedir(entries);
    std::sort(names.begin(), names.end());
    return names;
}

/// The names of the devices in the folder open at `media`, which is `path`; none when it is -1. A link is no device.
std::vector<std::string> devicesIn(int media, const fs::path& path) {
    std::vector<std::string> devices;
    for (const std::string& name : media < 0 ? std::vector<std::string>{} : namesIn(media, path)) {
        struct stat status {};
        if (fstatat(media, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
            devices.push_back(name);
    }
    return devices;
}

/// bubblewrap starts as `user`, with nothing of our environment, on the box in the folder open at `folder`, which is
/// `path`, with its devices if asked for and with `program` if one is given. Started by root, that user may not reach
/// the folders on the way to the box and to our files, and the box's folder or a device in it may stand elsewhere by
/// now. So box-start is handed the descriptors that `shown` keeps, and shows what they hold at /mnt/0, /mnt/1 and so
/// on.
Start startAs(unsigned user, unsigned group, int folder, const fs::path& path, const fs::path& program, bool devices,
              std::vector<Handle>& shown) {
    const fs::path parts = BOX_PARTS_FOLDER;
    const Handle media = openWay(folder, {"media"});
    const std::vector<std::string> names =
        devices ? devicesIn(media.get(), path / "media") : std::vector<std::string>{};
    Start start{{BOX_START_PROGRAM}, path, parts, program};
    if (getuid() != 0) {
        for (const std::string& name : names)
            start.devices.emplace_back(name, path / "media" / name);
        start.command.insert(start.command.end(), {"--", "bwrap"});
        return start;
    }
    shown.clear();
    const auto show = [&](Handle opened, const fs::path& what) {
        if (opened.get() < 0)
            throw Failure("can't open " + what.string());
        start.command.push_back(std::to_string(opened.get()));
        shown.push_back(std::move(opened));
        return fs::path("/mnt") / std::to_string(shown.size() - 1);
    };
    start.command.insert(start.command.end(), {std::to_string(user), std::to_string(group), std::to_string(getpid())});
    start.folder = show(Handle(fcntl(folder, F_DUPFD_CLOEXEC, 0)), path);
    start.parts = show(Handle(open(parts.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), parts);
    if (!program.empty())
        start.program = show(Handle(open(program.c_str(), O_PATH | O_CLOEXEC)), program);
    for (const std::string& name : names) {
        // What is a folder when it is opened is the device, and what is opened is what is shown. A link is none.
        if (Handle device(openat(media.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            device.get() >= 0)
            start.devices.emplace_back(name, show(std::move(device), path / "media" / name));
    }
    start.command.insert(start.command.end(), {"--", "bwrap"});
    return start;
}

/// Whether the folder `folder` holds `name` as a plain file, not as a link or anything else.
bool presentFile(int folder, const std::string& name) {
    struct stat status {};
    return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

/// The version of the image that a device in the folder open at `media` would flash; nothing when it isn't in force
/// mode, which a plain file "force" or "force.update" sets. The box has written these files and this runs outside it,
/// so it follows no link and reads only a small, plain file.
std::optional<std::string> forcedVersion(int media, const std::string& device) {
    const Handle image = openWay(media, {device, "update", "demobox"});
    if (image.get() < 0 || !(presentFile(image.get(), "force") || presentFile(image.get(), "force.update")))
        return std::nullopt;
    const Handle file(openat(image.get(), "imageversion", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > 65536)
        return "";
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    text.resize(static_cast<std::size_t>(std::max<ssize_t>(read(file.get(), text.data(), text.size()), 0)));
    return versionIn(text);
}

/// Gives what root owns in a box's folder to the box's user. Root's folders, files and links change hands; a device
/// node, anything of another user's and all below a third user's folder stay as they are. Follows no link. A file with
/// several names, one of which may lie outside the box, is given only when as many of its names as it has are found in
/// the box, and found there again once the walk is over: the box's user may move a name while the walk goes on.
class Giving {
public:
    /// Walks from the folder `base`, which is `path`.
    Giving(int base, fs::path path, unsigned user, unsigned group)
        : base(base), folder(std::move(path)), user(user), group(group) {}

    /// Gives `name` in the folder `parent`, which is `path`, and with `inner` all that it holds.
    void give(int parent, const std::string& name, const fs::path& path, bool inner) {
        struct stat status {};
        if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw Failure("can't read " + path.string());
        if (!givable(status) && !entered(status, inner))
            return;
        // What is opened is looked at again: the name may stand for something else by now.
        Handle entry(openat(parent, name.c_str(), placeFlags));
        if (entry.get() < 0 || fstat(entry.get(), &status) != 0)
            throw Failure("can't read " + path.string());
        if (entered(status, inner)) {
            for (const std::string& inside : namesIn(entry.get(), path))
                give(entry.get(), inside, path / inside, true);
        }
        if (!givable(status))
            return;
        if (!S_ISDIR(status.st_mode) && status.st_nlink > 1) {
            auto& [names, held] = named[{status.st_dev, status.st_ino}];
            names.insert(path.lexically_relative(folder));
            if (held.get() < 0)
                held = std::move(entry);
            return;
        }
        hand(entry.get(), path);
    }

    /// Gives each file with several names whose names all stand in the box.
    void finish() {
        for (const auto& [file, met] : named) {
            struct stat status {};
            if (fstat(met.held.get(), &status) != 0 || !givable(status) || status.st_nlink != met.names.size())
                continue;
            const auto stands = [&, &file = file](const fs::path& name) { return holds(name, file); };
            if (std::all_of(met.names.begin(), met.names.end(), stands))
                hand(met.held.get(), folder / *met.names.begin());
        }
        named.clear();
    }

private:
    /// Whether what `status` describes may change hands: root's own, and no device node.
    static bool givable(const struct stat& status) {
        return status.st_uid == 0 && !S_ISCHR(status.st_mode) && !S_ISBLK(status.st_mode);
    }

    /// Whether the walk goes into what `status` describes: a folder of root's or of the box's user.
    bool entered(const struct stat& status, bool inner) const {
        return inner && S_ISDIR(status.st_mode) && (status.st_uid == 0 || status.st_uid == user);
    }

    /// Whether `name`, below the folder, is still the file `file`.
    bool holds(const fs::path& name, const std::pair<dev_t, ino_t>& file) const {
        std::vector<std::string> way;
        for (const fs::path& each : name.parent_path())
            way.push_back(each);
        const Handle parent = openWay(base, way);
        struct stat status {};
        return parent.get() >= 0 && fstatat(parent.get(), name.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
               std::pair{status.st_dev, status.st_ino} == file;
    }

    void hand(int entry, const fs::path& path) const {
        if (fchownat(entry, "", user, group, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
            throw Failure("can't give " + path.string() + " to the box's user");
    }

    struct Named {
        std::set<fs::path> names;
        Handle held;
    };

    int base;
    fs::path folder;
    unsigned user;
    unsigned group;
    std::map<std::pair<dev_t, ino_t>, Named> named;
};

/// Removes `name` from the folder `parent`, which is `path`, with all that it holds, whatever the modes. Follows no
/// link, so whatever replaces a folder on the way meanwhile can't lead it elsewhere.
void removeAt(int parent, const std::string& name, const fs::path& path) {
    const Handle place(openat(parent, name.c_str(), placeFlags));
    struct stat status {};
    if (place.get() < 0 && errno == ENOENT)
        return;
    if (place.get() < 0 || fstat(place.get(), &status) != 0)
        throw Failure("can't remove " + path.string());
    if (S_ISDIR(status.st_mode)) {
        // Its owner can always open and empty it. The path leads to the very folder that is open.
        if ((status.st_mode & S_IRWXU) != S_IRWXU)
            chmod(("/proc/self/fd/" + std::to_string(place.get())).c_str(), (status.st_mode & 07777) | S_IRWXU);
        for (const std::string& inside : namesIn(place.get(), path))
            removeAt(place.get(), inside, path / inside);
    }
    if (unlinkat(parent, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
        throw Failure("can't remove " + path.string());
}

/// Copies what our folder `source` holds into the folder open at `target`, which is `path`. Every name is made anew,
/// and none that stands already is followed.
void copyInto(const fs::path& source, int target, const fs::path& path) {
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename();
        if (entry.is_directory()) {
            const bool made = mkdirat(target, name.c_str(), 0755) == 0;
            const Handle inner(openat(target, name.c_str(), placeFlags | O_DIRECTORY));
            if (!made || inner.get() < 0)
                throw Failure("can't make " + (path / name).string());
            copyInto(entry.path(), inner.get(), path / name);
            continue;
        }
        const auto content = common::readFile(entry.path());
        const Handle file(openat(target, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!content || file.get() < 0 || !common::writeAll(file.get(), *content))
            throw Failure("can't write " + (path / name).string());
    }
}

/// Opens the folder at `location`, with `make` making it and the folders on the way where they are missing, and gives
/// its real path. Started by root, it follows a link on the way only when root owns it: another user's link could lead
/// root into a folder that isn't that user's, such as an empty one of root's.
std::pair<Handle, fs::path> openLocation(const fs::path& location, bool make) {
    std::deque<std::string> rest;
    for (const fs::path& name : fs::absolute(location).relative_path())
        rest.push_back(name);
    Handle at(open("/", placeFlags | O_DIRECTORY));
    fs::path reached = "/";
    for (int links = 0; !rest.empty();) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name.empty() || name == ".")
            continue;
        const fs::path path = reached / name;
        Handle next(openat(at.get(), name.c_str(), placeFlags));
        if (next.get() < 0 && errno == ENOENT && make &&
            (mkdirat(at.get(), name.c_str(), 0755) == 0 || errno == EEXIST))
            next = Handle(openat(at.get(), name.c_str(), placeFlags));
        struct stat status {};
        if (next.get() < 0 || fstat(next.get(), &status) != 0)
            throw Failure("can't open " + path.string());
        if (!S_ISLNK(status.st_mode)) {
            at = std::move(next);
            reached = name == ".." ? reached.parent_path() : path;
            continue;
        }
        if (getuid() == 0 && status.st_uid != 0)
            throw Failure("started by root, a box is reached through links of root's only, and " + path.string() +
                          " is another user's");
        std::array<char, 4096> target{};
        const ssize_t length = readlinkat(next.get(), "", target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) == target.size() || ++links > 40)
            throw Failure("can't follow " + path.string());
        const fs::path followed(std::string(target.data(), static_cast<std::size_t>(length)));
        std::vector<std::string> names;
        for (const fs::path& each : followed.relative_path())
            names.push_back(each);
        rest.insert(rest.begin(), names.begin(), names.end());
        if (followed.is_absolute()) {
            at = Handle(open("/", placeFlags | O_DIRECTORY));
            reached = "/";
        }
    }
    Handle folder(openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        throw Failure(reached.string() + " is not a folder");
    return {std::move(folder), reached};
}

/// Whom the box in the folder open at `folder`, which is `path`, runs as, as a user and a group: see `boxUser`.
std::pair<unsigned, unsigned> ownerOf(int folder, const fs::path& path) {
    if (getuid() != 0)
        return {getuid(), getgid()};
    struct stat status {};
    if (fstat(folder, &status) != 0)
        throw Failure("can't read " + path.string());
    if (status.st_uid != 0 && status.st_gid == 0)
        throw Failure("started by root, the box runs as the owner and group of its folder, and the group of " +
                      path.string() + " is root's");
    if (status.st_uid != 0)
        return {status.st_uid, status.st_gid};
    if (getpwuid(boxUser) || getgrgid(boxUser))
        throw Failure("started by root, the box runs as user and group " + std::to_string(boxUser) +
                      ", but this system has an account or a group with that number");
    return {boxUser, boxUser};
}

fs::path makeScratchFolder() {
    std::string name = fs::temp_directory_path() / "talvoro-XXXXXX";
    if (!mkdtemp(name.data()))
        throw Failure("can't make a temporary folder");
    return name;
}

} // namespace

Handle::~Handle() {
    if (fd >= 0)
        close(fd);
}

void removeTree(const fs::path& folder) {
    fs::path absolute = fs::absolute(folder).lexically_normal();
    if (!absolute.has_filename())
        absolute = absolute.parent_path();
    const Handle parent(open(absolute.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0 || errno != ENOENT)
        removeAt(parent.get(), absolute.filename(), absolute);
}

ScratchFolder::ScratchFolder() : path(makeScratchFolder()) {}

ScratchFolder::~ScratchFolder() {
    try {
        removeTree(path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
}

Folder::Folder(const fs::path& location) {
    std::tie(held, folder) = openLocation(location, true);
    const int fd = held.get();
    std::tie(user, group) = ownerOf(fd, folder);
    const std::string mark = ".talvoro-box";
    if (present(fd, mark))
        return;
    const bool empty = namesIn(fd, folder).empty();
    // A box from before there was a mark is known by its flashed image.
    if (!empty && !present(openWay(fd, {"root", "etc"}).get(), ".flashed"))
        throw Failure(folder.string() + " is neither a box nor an empty folder");
    if (const Handle made(openat(fd, mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        made.get() < 0)
        throw Failure("can't write " + (folder / mark).string());
    if (empty)
        copyInto(fs::path(BOX_PARTS_FOLDER) / "demo", fd, folder);
}

void Folder::claim() const {
    if (flock(held.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw Failure("the box " + folder.string() + " is already running");
}

void Folder::flashIfDue() const {
    const int fd = held.get();
    const fs::path root = folder / "root";
    std::string version;
    const Handle media = openWay(fd, {"media"});
    for (const std::string& device : devicesIn(media.get(), folder / "media")) {
        if (const auto forced = forcedVersion(media.get(), device)) {
            version = *forced;
            std::fprintf(stderr, "Flashing image %s from /media/%s\n", version.c_str(),
                         shownOn(STDERR_FILENO, device).c_str());
            removeAt(fd, "root", root);
            break;
        }
    }
    const bool made = mkdirat(fd, "root", 0755) == 0 || errno == EEXIST;
    const Handle image = openWay(fd, {"root"});
    if (!made || image.get() < 0)
        throw Failure(root.string() + " must be a folder, not a link");
    // What the box makes is its user's alone: no one else reaches a program that it marks set-user-ID.
    if (fchmod(fd, 0700) != 0)
        throw Failure("can't keep " + folder.string() + " to its owner");
    if (getuid() == 0) {
        Giving giving(fd, folder, user, group);
        giving.give(fd, ".", folder, true);
        giving.finish();
    }
    if (present(openWay(image.get(), {"etc"}).get(), ".flashed"))
        return;
    std::vector<std::string> command =
        sandbox(libIsLink(image.get()), startAs(user, group, fd, folder, {}, false, shown));
    command.insert(command.end(), {"--ro-bind-try", "/etc/resolv.conf", "/run/host/resolv.conf", "--ro-bind-try",
                                   "/etc/localtime", "/run/host/localtime", "/run/box/bin/flash", version});
    if (const common::RunResult flashed = common::run(command, {.withErrors = true}); !flashed.ok())
        throw Failure("the box can't be flashed: " + common::trim(flashed.output));
}

void Folder::giveToBox(const fs::path& path) const {
    const fs::path inside = path.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == ".." || getuid() != 0)
        return;
    const Handle base = openLocation(folder, false).first;
    Giving giving(base.get(), folder, user, group);
    Handle at = openWay(base.get(), {});
    fs::path reached = folder;
    for (const fs::path& name : inside) {
        reached /= name;
        giving.give(at.get(), name, reached, reached == path);
        at = Handle(openat(at.get(), name.c_str(), placeFlags));
        // As at a boot, nothing below a folder of a third user's changes hands.
        if (struct stat status{}; fstat(at.get(), &status) != 0 || status.st_uid != user)
            break;
    }
    giving.finish();
}

std::vector<std::string> Folder::command(const fs::path& program, const BootOptions& options) const {
    const Start start = startAs(user, group, held.get(), folder, fs::absolute(program), true, shown);
    std::vector<std::string> command = sandbox(libIsLink(openWay(held.get(), {"root"}).get()), start);
    for (const auto& [device, source] : start.devices) {
        const std::string mountPoint = "/media/" + device;
        if (!options.smallDevices.contains(mountPoint))
            command.insert(command.end(), {"--bind", source, mountPoint});
    }
    for (const auto& [path, bytes] : options.smallDevices)
        command.insert(command.end(), {"--size", std::to_string(bytes), "--tmpfs", path});
    const std::string inside = "/run" / program.filename();
    command.insert(command.end(), {"--ro-bind", start.program, inside, "/run/box/bin/boot", inside});
    return command;
}

} // namespace box
