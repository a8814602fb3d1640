/*
 * Builds the words of the command that runs bubblewrap on a box's folder, without running
 * anything. `startAs` settles how bubblewrap is launched and under which paths it finds the
 * folder, the parts, the program and the devices; `sandbox` puts that command in front of the
 * mount and namespace options and uses the folder and parts paths as mount sources. For an
 * ordinary user these are the real paths, while for root each is opened here and replaced by the
 * path under which box-start shows it. In that case `shown` has to stay alive for as long as the
 * command is in use.
 */
#include "box/sandbox.h"

#include "box/start.h"

#include <fcntl.h>
#include <unistd.h>

namespace box {

namespace fs = std::filesystem;

std::vector<std::string> devicesIn(const Place& folder) {
    const auto media = folder.enter("media");
    std::vector<std::string> devices;
    for (const std::string& name : media ? media->names() : std::vector<std::string>{}) {
        if (const auto status = media->status(name); status && status->folder())
            devices.push_back(name);
    }
    return devices;
}

Start startAs(unsigned user, unsigned group, const Place& folder, const fs::path& program, bool devices, int kept,
              std::vector<Handle>& shown) {
    const fs::path parts = BOX_PARTS_FOLDER;
    const std::vector<std::string> names = devices ? devicesIn(folder) : std::vector<std::string>{};
    Start start{{BOX_START_PROGRAM}, folder.path(), parts, program};
    if (getuid() != 0) {
        for (const std::string& name : names)
            start.devices.emplace_back(name, folder.path() / "media" / name);
        start.command.insert(start.command.end(), {"--", "bwrap"});
        return start;
    }
    // Positions must start at 0, as they do in `arguments.shown`. With two old handles left in,
    // the folder would be shown at 2 but listed at 0.
    shown.clear();
    start::Arguments arguments{user, group, getpid(), kept};
    const auto show = [&](Handle opened, const fs::path& what) {
        if (opened.get() < 0)
            throw Failure("can't open " + what.string(), errno);
        arguments.shown.push_back(opened.get());
        shown.push_back(std::move(opened));
        return fs::path(start::shownAt(shown.size() - 1));
    };
    // A duplicate, so that `shown` owns a descriptor of its own and `folder` keeps its one.
    start.folder = show(Handle(fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0)), folder.path());
    start.parts = show(Handle(open(parts.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), parts);
    if (!program.empty())
        start.program = show(Handle(open(program.c_str(), O_PATH | O_CLOEXEC)), program);
    if (const auto media = folder.enter("media")) {
        for (const std::string& name : names) {
            // What is a folder when it is opened is the device, and what is opened is what is shown. A link is none.
            if (Handle device(openat(media->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                device.get() >= 0)
                start.devices.emplace_back(name, show(std::move(device), media->path(name)));
        }
    }
    // Has to follow the last `show`, since the words are made from the descriptors gathered so
    // far.
    const std::vector<std::string> words = start::words(arguments);
    start.command.insert(start.command.end(), words.begin(), words.end());
    start.command.insert(start.command.end(), {"--", "bwrap"});
    return start;
}

std::vector<std::string> sandbox(std::optional<bool> lib, const Start& start) {
    const std::string libraries = BOX_LIBRARY_FOLDER;
    // bubblewrap mounts in the order given, so root/ comes first: bound later, it would cover what
    // was mounted before it.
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
    // Without a /lib a link is made; in a real folder the libraries are bound under their last
    // name, /a/b at /lib/b; an existing link needs nothing.
    if (!lib)
        command.insert(command.end(), {"--symlink", "usr/lib", "/lib"});
    else if (!*lib)
        command.insert(command.end(), {"--ro-bind", libraries, "/lib" / fs::path(libraries).filename()});
    return command;
}

} // namespace box
