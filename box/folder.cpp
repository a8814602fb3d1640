// Started by root, the launcher works only in a folder of root's own, which root owns or which became the box's user's
// at root's first start of it: another user's folder is refused before anything in it changes.

#include "box/box.h"
#include "box/place.h"
#include "box/sandbox.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace box {
namespace {

namespace fs = std::filesystem;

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

/// The version of the image that a device in `media` would flash; nothing when it isn't in force mode, which a plain
/// file "force" or "force.update" sets. The box has written these files and this runs outside it, so it follows no link
/// and reads only a small, plain file.
std::optional<std::string> forcedVersion(const Place& media, const std::string& device) {
    const auto image = media.reach({device, "update", "demobox"});
    const auto marker = [&](const std::string& name) {
        const auto status = image->status(name);
        return status && status->file();
    };
    if (!image || !(marker("force") || marker("force.update")))
        return std::nullopt;
    const Handle file(openat(image->fd(), "imageversion", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > 65536)
        return "";
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    text.resize(static_cast<std::size_t>(std::max<ssize_t>(read(file.get(), text.data(), text.size()), 0)));
    return versionIn(text);
}

/// Copies what our folder `source` holds into `target`. Every name is made anew, and none that stands already is
/// followed.
void copyInto(const fs::path& source, const Place& target) {
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename();
        if (entry.is_directory()) {
            const bool made = mkdirat(target.fd(), name.c_str(), 0755) == 0;
            const auto inner = target.enter(name);
            if (!made || !inner)
                throw Failure("can't make " + target.path(name).string(), errno);
            copyInto(entry.path(), *inner);
            continue;
        }
        const auto content = common::readFile(entry.path());
        const Handle file(
            openat(target.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!content || file.get() < 0 || !common::writeAll(file.get(), *content))
            throw Failure("can't write " + target.path(name).string(), errno);
    }
}

/// What the box's /lib is: a link, something else, or nothing.
std::optional<bool> libIsLink(const Place& image) {
    const auto status = image.status("lib");
    if (!status)
        return std::nullopt;
    return status->link();
}

/// What to do when the folder of a box can't be reached for `error`; empty when there is nothing to say.
std::string mendFor(int error) {
    if (error == EACCES || error == EPERM)
        return "A box needs a folder that you may enter, on a path that you may enter: choose one of your own, or a "
               "new path in a folder of your own";
    if (error == ENOTDIR)
        return "A box needs a folder: choose an empty one, or a new path";
    return "";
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
        // A folder made here is its owner's alone before anything goes into it.
        if (next.get() < 0 && errno == ENOENT && make &&
            (mkdirat(at.get(), name.c_str(), 0700) == 0 || errno == EEXIST))
            next = Handle(openat(at.get(), name.c_str(), placeFlags));
        struct stat status {};
        if (next.get() < 0 || fstat(next.get(), &status) != 0)
            throw Failure("can't open " + path.string(), errno, mendFor(errno));
        if (!S_ISLNK(status.st_mode)) {
            at = std::move(next);
            reached = name == ".." ? reached.parent_path() : path;
            continue;
        }
        if (getuid() == 0 && status.st_uid != 0)
            throw Failure("started by root, a box is reached through links of root's only, and " + path.string() +
                          " is another user's. Name the folder that it leads to instead");
        std::array<char, 4096> target{};
        const ssize_t length = readlinkat(next.get(), "", target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) == target.size() || ++links > 40)
            throw Failure("can't follow " + path.string(), length < 0 ? errno : links > 40 ? ELOOP : ENAMETOOLONG);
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
    if (folder.get() < 0 && errno == ENOTDIR)
        throw Failure(reached.string() + " is not a folder. " + mendFor(ENOTDIR));
    if (folder.get() < 0)
        throw Failure("can't enter " + reached.string(), errno, mendFor(errno));
    return {std::move(folder), reached};
}

/// Whom the box in `folder` runs as, as a user and a group: see `boxUser`. Started by root, only a folder of root's own
/// is a box: root's, or one that became the box's user's at root's first start of it. Another user's is refused before
/// anything in it changes.
std::pair<unsigned, unsigned> ownerOf(const Place& folder) {
    if (getuid() != 0)
        return {getuid(), getgid()};
    if (getpwuid(boxUser) || getgrgid(boxUser))
        throw Failure("started by root, the box runs as user and group " + std::to_string(boxUser) +
                      ", but this system has an account or a group with that number");
    const Status status = folder.status();
    if (status.owner == 0 || (status.owner == boxUser && status.group == boxUser))
        return {boxUser, boxUser};
    const passwd* const account = getpwuid(status.owner);
    const std::string owner = account ? std::string(account->pw_name) : "user " + std::to_string(status.owner);
    throw Failure("started by root, the launcher runs only root's own boxes, and " + folder.path().string() + " is " +
                  owner + "'s" + (status.owner == boxUser ? ", in group " + std::to_string(status.group) : "") +
                  ". Start the box as " + owner + ", or delete the folder to start afresh");
}

/// Gives `name` in `place` to the box's user if root owns it, and with `inner` all that it holds: a folder, a file or a
/// link of root's, but no device node, and no file with more than one name, since one may lie outside the box. What
/// lies on another file system stays as it is, and is named.
void give(const Place& place, const std::string& name, bool inner) {
    const auto status = place.status(name);
    if (!status && errno == ENOENT)
        return;
    if (!status)
        throw Failure("can't read " + place.path(name).string(), errno);
    if (status->elsewhere) {
        sayLeftAlone(place.path(name));
        return;
    }
    if (const auto folder = inner && status->folder() ? place.enter(name) : std::nullopt) {
        for (const std::string& each : folder->names())
            give(*folder, each, true);
    }
    if (status->owner == 0 && !status->node() && (status->folder() || status->names == 1) &&
        fchownat(place.fd(), name.c_str(), boxUser, boxUser, AT_SYMLINK_NOFOLLOW) != 0)
        throw Failure("can't give " + place.path(name).string() + " to the box's user", errno);
}

/// Gives what root owns of the folders on the way from `at` through the names from `name` to `end`, and all of the
/// last.
void giveOnTheWay(const Place& at, fs::path::iterator name, fs::path::iterator end) {
    const bool last = std::next(name) == end;
    give(at, *name, last);
    if (const auto next = last ? std::nullopt : at.enter(*name))
        giveOnTheWay(*next, std::next(name), end);
}

fs::path makeScratchFolder() {
    std::string name = fs::temp_directory_path() / "talvoro-XXXXXX";
    if (!mkdtemp(name.data()))
        throw Failure("can't make a temporary folder", errno);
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
    Handle parent(open(absolute.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0 && errno == ENOENT)
        return;
    if (parent.get() < 0)
        throw Failure("can't remove " + absolute.string(), errno);
    if (!Place(std::move(parent), absolute.parent_path()).remove(absolute.filename()))
        throw Failure("can't remove all of " + absolute.string());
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
    const Place top = place();
    std::tie(user, group) = ownerOf(top);
    const std::string mark = ".talvoro-box";
    if (top.status(mark))
        return;
    const bool empty = top.names().empty();
    // A box from before there was a mark is known by its flashed image.
    const auto image = top.reach({"root", "etc"});
    if (!empty && !(image && image->status(".flashed")))
        throw Failure(folder.string() + " is neither a box nor an empty folder. Choose an empty folder, or a new path");
    keepToOwner(top);
    if (const Handle made(openat(top.fd(), mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        made.get() < 0)
        throw Failure("can't write " + (folder / mark).string(), errno);
    if (empty)
        copyInto(fs::path(BOX_PARTS_FOLDER) / "demo", top);
}

Place Folder::place() const {
    return Place(Handle(fcntl(held.get(), F_DUPFD_CLOEXEC, 0)), folder);
}

void Folder::claim() const {
    if (flock(held.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw Failure("the box " + folder.string() + " is already running");
}

void Folder::flashIfDue() const {
    const Place top = place();
    const std::string version = emptyIfForced(top);
    keepToOwner(top);
    if (mkdirat(top.fd(), "root", 0755) != 0 && errno != EEXIST)
        throw Failure("can't make " + top.path("root").string(), errno);
    if (getuid() == 0) {
        for (const std::string& name : top.names())
            give(top, name, true);
        if (fchown(top.fd(), boxUser, boxUser) != 0)
            throw Failure("can't give " + folder.string() + " to the box's user", errno);
    }
    layImage(top, version);
}

std::string Folder::emptyIfForced(const Place& top) const {
    const auto media = top.enter("media");
    for (const std::string& device : devicesIn(top)) {
        if (const auto forced = forcedVersion(*media, device)) {
            std::fprintf(stderr, "Flashing image %s from /media/%s\n", forced->c_str(),
                         shownOn(STDERR_FILENO, device).c_str());
            // What lies on another file system stays, with the folders on the way to it, as on a receiver.
            top.remove("root");
            return *forced;
        }
    }
    return "";
}

void Folder::keepToOwner(const Place& top) const {
    // What the box makes is its user's alone: no one else reaches a program that it marks set-user-ID.
    if (fchmod(top.fd(), 0700) != 0)
        throw Failure("can't keep " + folder.string() + " to its owner", errno);
}

void Folder::layImage(const Place& top, const std::string& version) const {
    const auto image = top.enter("root");
    if (!image)
        throw Failure(top.path("root").string() + " must be a folder, not a link");
    const auto flashed = image->enter("etc");
    if (flashed && flashed->status(".flashed"))
        return;
    std::vector<std::string> command =
        sandbox(libIsLink(*image), startAs(user, group, top, {}, false, STDERR_FILENO + 1, shown));
    command.insert(command.end(), {"--ro-bind-try", "/etc/resolv.conf", "/run/host/resolv.conf", "--ro-bind-try",
                                   "/etc/localtime", "/run/host/localtime", "/run/box/bin/flash", version});
    if (const common::RunResult flashed = common::run(command, {.withErrors = true}); !flashed.ok())
        throw Failure("the box can't be flashed: " + common::trim(flashed.output));
}

void Folder::giveToBox(const fs::path& path) const {
    const fs::path inside = path.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == ".." || getuid() != 0)
        return;
    giveOnTheWay(place(), inside.begin(), inside.end());
}

std::vector<std::string> Folder::command(const fs::path& program, const BootOptions& options, int kept) const {
    const Place top = place();
    const Start start = startAs(user, group, top, fs::absolute(program), true, kept, shown);
    const auto image = top.enter("root");
    std::vector<std::string> command = sandbox(image ? libIsLink(*image) : std::nullopt, start);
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
