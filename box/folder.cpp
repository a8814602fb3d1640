#include "box/box.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"

#include <cstdio>

namespace box {
namespace {

namespace fs = std::filesystem;

/// Whatever changes root/ runs inside the sandbox, where a link that an archive has planted can't lead out of it.
/// bubblewrap is the box's first process, whose environment can be read inside, so it gets none of ours.
std::vector<std::string> sandbox(const fs::path& folder) {
    const std::string libraries = BOX_LIBRARY_FOLDER;
    const std::vector<std::vector<std::string>> groups{
        {BOX_START_PROGRAM, "--", "bwrap", "--unshare-user", "--uid", "0", "--gid", "0", "--unshare-pid",
         "--unshare-ipc", "--unshare-uts"},
        {"--hostname", "demobox", "--cap-drop", "ALL", "--die-with-parent", "--new-session"},
        {"--clearenv", "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "HOME", "/home/root", "--chdir", "/"},
        {"--bind", folder / "root", "/"},
        {"--ro-bind", libraries, libraries, "--ro-bind", libraries, "/lib64"},
        {"--ro-bind", "/usr/lib/locale/C.utf8", "/usr/lib/locale/C.utf8"},
        {"--ro-bind", "/usr/lib/locale/C.utf8", "/usr/lib/locale/en_GB.utf8"},
        {"--ro-bind", BOX_FONT_FOLDER, "/usr/share/fonts"},
        // For a box started by root, a writable /proc would be the real kernel's settings.
        {"--proc", "/proc", "--remount-ro", "/proc", "--tmpfs", "/proc/bus"},
        {"--dev", "/dev", "--tmpfs", "/media", "--tmpfs", "/run"},
        {"--ro-bind", BOX_PARTS_FOLDER, "/run/box", "--ro-bind", folder, "/run/folder"}};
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
    if (common::fileExists(root / "etc/.flashed"))
        return;
    fs::create_directories(root);
    std::vector<std::string> command = sandbox(folder);
    command.insert(command.end(), {"--ro-bind-try", "/etc/resolv.conf", "/run/host/resolv.conf", "--ro-bind-try",
                                   "/etc/localtime", "/run/host/localtime", "/run/box/bin/flash", version});
    if (const common::RunResult flashed = common::run(command, {.withErrors = true}); !flashed.ok())
        throw Failure("the box can't be flashed: " + common::trim(flashed.output));
}

std::vector<std::string> Folder::command(const fs::path& program, const BootOptions& options) const {
    std::vector<std::string> command = sandbox(folder);
    for (const std::string& device : common::listFolder(folder / "media")) {
        const std::string mountPoint = "/media/" + device;
        if (common::isFolder(folder / "media" / device) && !options.smallDevices.contains(mountPoint))
            command.insert(command.end(), {"--bind", folder / "media" / device, mountPoint});
    }
    for (const auto& [path, bytes] : options.smallDevices)
        command.insert(command.end(), {"--size", std::to_string(bytes), "--tmpfs", path});
    const std::string inside = "/run" / program.filename();
    command.insert(command.end(), {"--ro-bind", fs::absolute(program), inside, "/run/box/bin/boot", inside});
    return command;
}

} // namespace box
