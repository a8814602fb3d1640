#include "box/box.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"

#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace box {
namespace {

namespace fs = std::filesystem;

/// How bubblewrap is started, and where it finds the box's folder, our parts and a program of ours.
struct Start {
    std::vector<std::string> command;
    fs::path folder;
    fs::path parts;
    fs::path program;
};

/// bubblewrap starts as `user`, with nothing of our environment. Started by root, that user may not reach the folders
/// on the way to the box and to our files, so box-start shows them to it at /mnt/0, /mnt/1 and /mnt/2 first.
Start startAs(unsigned user, unsigned group, const fs::path& folder, const fs::path& program = {}) {
    const fs::path parts = BOX_PARTS_FOLDER;
    if (getuid() != 0)
        return {{BOX_START_PROGRAM, "--", "bwrap"}, folder, parts, program};
    std::vector<std::string> command{BOX_START_PROGRAM, std::to_string(user), std::to_string(group), folder, parts};
    if (!program.empty())
        command.push_back(program);
    command.insert(command.end(), {"--", "bwrap"});
    return {command, "/mnt/0", "/mnt/1", program.empty() ? "" : "/mnt/2"};
}

/// Whatever changes root/ runs inside the sandbox, where a link that an archive has planted can't lead out of it.
std::vector<std::string> sandbox(const fs::path& folder, const Start& start) {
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
    if (!fs::is_symlink(folder / "root/lib") && !fs::exists(folder / "root/lib"))
        command.insert(command.end(), {"--symlink", "usr/lib", "/lib"});
    else if (!fs::is_symlink(folder / "root/lib"))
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

/// The version of the image that a device would flash; nothing when it isn't in force mode. The box has written these
/// files and this runs outside it, so it follows no link and reads only a small, plain file.
std::optional<std::string> forcedVersion(const fs::path& device) {
    std::error_code missing;
    const fs::path image = fs::canonical(device, missing) / "update/demobox";
    const auto statusOf = [&](const char* name) { return fs::symlink_status(image / name, missing); };
    if (fs::canonical(image, missing) != image ||
        !(fs::exists(statusOf("force")) || fs::exists(statusOf("force.update"))))
        return std::nullopt;
    if (!fs::is_regular_file(statusOf("imageversion")) || common::fileSize(image / "imageversion") > 65536)
        return "";
    return versionIn(common::readFile(image / "imageversion").value_or(""));
}

/// An open file descriptor, closed when this ends.
struct Opened {
    explicit Opened(int opened) : fd(opened) {}
    ~Opened() {
        if (fd >= 0)
            close(fd);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    const int fd;
};

/// The names in the folder open at `folder`, which is `path`.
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
    return names;
}

/// Opens a file or folder as a place, without following a link.
int openPlace(int parent, const std::string& name) {
    return openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

/// Gives `name` in the folder `parent`, which is `path`, to the box's user, and with `inner` all that it holds. Follows
/// no link, and leaves alone a file with further names, which may lie outside the box.
void give(int parent, const std::string& name, const fs::path& path, unsigned user, unsigned group, bool inner) {
    struct stat status {};
    const auto given = [&] { return status.st_uid == user && status.st_gid == group; };
    if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw Failure("can't read " + path.string());
    if (given() && !(inner && S_ISDIR(status.st_mode)))
        return;
    // What is opened is looked at again: the name may stand for something else by now.
    const Opened entry(openPlace(parent, name));
    if (entry.fd < 0 || fstat(entry.fd, &status) != 0)
        throw Failure("can't read " + path.string());
    if (inner && S_ISDIR(status.st_mode)) {
        for (const std::string& inside : namesIn(entry.fd, path))
            give(entry.fd, inside, path / inside, user, group, true);
    }
    const bool namedElsewhere = S_ISREG(status.st_mode) && status.st_nlink > 1;
    if (!given() && !namedElsewhere && fchownat(entry.fd, "", user, group, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        throw Failure("can't give " + path.string() + " to the box's user");
}

/// Whom the box in `folder` runs as, as a user and a group: see `boxUser`.
std::pair<unsigned, unsigned> ownerOf(const fs::path& folder) {
    if (getuid() != 0)
        return {getuid(), getgid()};
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0)
        throw Failure("can't read " + folder.string());
    if (status.st_uid != 0 && status.st_gid != 0)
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

void removeTree(const fs::path& folder) {
    if (fs::is_directory(fs::symlink_status(folder))) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        for (const std::string& name : common::listFolder(folder))
            removeTree(folder / name);
    }
    fs::remove(folder);
}

ScratchFolder::ScratchFolder() : path(makeScratchFolder()) {}

ScratchFolder::~ScratchFolder() {
    try {
        removeTree(path);
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
}

Folder::Folder(const fs::path& location) : folder(fs::absolute(location)) {
    if (!fs::exists(folder))
        fs::create_directories(folder);
    folder = fs::canonical(folder);
    std::tie(user, group) = ownerOf(folder);
    const fs::path mark = folder / ".talvoro-box";
    if (fs::exists(mark))
        return;
    const bool empty = fs::is_directory(folder) && fs::is_empty(folder);
    // A box from before there was a mark is known by its flashed image.
    if (!empty && !common::fileExists(folder / "root/etc/.flashed"))
        throw Failure(folder.string() + " is neither a box nor an empty folder");
    if (!common::writeFile(mark, ""))
        throw Failure("can't write " + mark.string());
    if (empty)
        fs::copy(fs::path(BOX_PARTS_FOLDER) / "demo", folder, fs::copy_options::recursive);
}

void Folder::flashIfDue() const {
    const fs::path root = folder / "root";
    if (fs::is_symlink(root))
        throw Failure(root.string() + " must be a folder, not a link");
    std::string version;
    for (const std::string& device : common::listFolder(folder / "media")) {
        if (const auto forced = forcedVersion(folder / "media" / device)) {
            version = *forced;
            std::fprintf(stderr, "Flashing image %s from /media/%s\n", version.c_str(), device.c_str());
            removeTree(root);
            break;
        }
    }
    fs::create_directories(root);
    if (getuid() == 0)
        give(AT_FDCWD, folder, folder, user, group, true);
    if (common::fileExists(root / "etc/.flashed"))
        return;
    std::vector<std::string> command = sandbox(folder, startAs(user, group, folder));
    command.insert(command.end(), {"--ro-bind-try", "/etc/resolv.conf", "/run/host/resolv.conf", "--ro-bind-try",
                                   "/etc/localtime", "/run/host/localtime", "/run/box/bin/flash", version});
    if (const common::RunResult flashed = common::run(command, {.withErrors = true}); !flashed.ok())
        throw Failure("the box can't be flashed: " + common::trim(flashed.output));
}

void Folder::giveToBox(const fs::path& path) const {
    const fs::path inside = path.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == ".." || getuid() != 0)
        return;
    std::deque<Opened> way;
    way.emplace_back(openPlace(AT_FDCWD, folder));
    fs::path reached = folder;
    for (const fs::path& name : inside) {
        reached /= name;
        give(way.back().fd, name, reached, user, group, reached == path);
        way.emplace_back(openPlace(way.back().fd, name));
    }
}

std::vector<std::string> Folder::command(const fs::path& program, const BootOptions& options) const {
    const Start start = startAs(user, group, folder, fs::absolute(program));
    std::vector<std::string> command = sandbox(folder, start);
    for (const std::string& device : common::listFolder(folder / "media")) {
        const std::string mountPoint = "/media/" + device;
        if (common::isFolder(folder / "media" / device) && !options.smallDevices.contains(mountPoint))
            command.insert(command.end(), {"--bind", start.folder / "media" / device, mountPoint});
    }
    for (const auto& [path, bytes] : options.smallDevices)
        command.insert(command.end(), {"--size", std::to_string(bytes), "--tmpfs", path});
    const std::string inside = "/run" / program.filename();
    command.insert(command.end(), {"--ro-bind", start.program, inside, "/run/box/bin/boot", inside});
    return command;
}

} // namespace box
