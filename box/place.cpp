/*
 * Walks and empties a folder tree through open descriptors, so that each step starts from a folder
 * already held and not from a path looked up anew. A top `Place` records which mount it stands on,
 * and the places that `enter` makes below it inherit that record, against which `described`
 * compares whatever is looked at. `remove` builds on this: it looks at a name, enters it if it is
 * a folder, and deletes from the bottom up. Places below point to the one above, so a parent must
 * neither move nor go while they are in use.
 */
#include "box/place.h"

#include "common/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace box {
namespace {

namespace fs = std::filesystem;

// `O_PATH` needs no read permission on the folder, but the descriptor can't list it. It would open
// a link itself rather than fail, so the callers add `O_DIRECTORY`, which refuses links.
constexpr int placeFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

/// What `name` in the folder `folder` is, or with the empty name what `folder` itself is; nothing when it can't be
/// looked at.
std::optional<struct statx> look(int folder, const std::string& name) {
    struct statx status {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
    // On failure `errno` is left for the callers, and `remove` tells a missing name from other
    // errors by it.
    if (statx(folder, name.c_str(), flags, STATX_BASIC_STATS | STATX_MNT_ID, &status) != 0)
        return std::nullopt;
    return status;
}

} // namespace

Place::Place(Handle fd, fs::path path) : handle(std::move(fd)), shown(std::move(path)) {
    const auto status = look(handle.get(), "");
    if (!status)
        throw Failure("can't read " + shown.string(), errno);
    // A kernel that doesn't report mount ids leaves the bit unset, and the device number stands
    // in. That one can't tell a bind mount of the same file system apart.
    byMount = (status->stx_mask & STATX_MNT_ID) != 0;
    mount = byMount ? status->stx_mnt_id : makedev(status->stx_dev_major, status->stx_dev_minor);
}

// Takes the mount from above rather than from `fd`, so what lies inside a foreign mount still
// counts as elsewhere.
Place::Place(const Place& above, std::string name, Handle fd)
    : handle(std::move(fd)), above(&above), shown(std::move(name)), level(above.level + 1), mount(above.mount),
      byMount(above.byMount) {}

fs::path Place::path() const {
    // Built from the top down: "/boxes/a", "etc" and "rc" give "/boxes/a/etc/rc".
    return above ? above->path() / shown : shown;
}

Status Place::status() const {
    if (const auto status = look(handle.get(), ""))
        return described(*status);
    throw Failure("can't read " + path().string(), errno);
}

std::optional<Status> Place::status(const std::string& name) const {
    const auto status = look(handle.get(), name);
    if (!status)
        return std::nullopt;
    return described(*status);
}

Status Place::described(const struct statx& status) const {
    const dev_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
    return Status{status.stx_mode, status.stx_uid, status.stx_gid, status.stx_nlink,
                  (byMount ? status.stx_mnt_id : device) != mount};
}

std::optional<Place> Place::enter(const std::string& name) const {
    Handle folder(openat(handle.get(), name.c_str(), placeFlags | O_DIRECTORY));
    if (folder.get() < 0)
        return std::nullopt;
    // The top is level 0, so a place at `deepestLevel` can still be held but not gone below. A
    // name that is missing or no folder has returned before this.
    if (level >= deepestLevel) {
        // Named by the top and the first level below it: the whole path may be longer than any path may be.
        const Place* first = this;
        while (first->above && first->above->above)
            first = first->above;
        const fs::path top = first->above ? first->above->shown : first->shown;
        throw Failure(top.string() + " holds folders more than " + std::to_string(deepestLevel) + " levels deep, in " +
                      (first->above ? top / first->shown : top).string() +
                      ": root goes no deeper in a box's folder, so remove the deepest ones");
    }
    return Place(*this, name, std::move(folder));
}

std::optional<Place> Place::reach(const std::vector<std::string>& names) const {
    // A descriptor of its own, so that the result doesn't depend on this place, even when `names`
    // is empty.
    Handle at(fcntl(handle.get(), F_DUPFD_CLOEXEC, 0));
    fs::path reached = path();
    for (const std::string& name : names) {
        at = Handle(openat(at.get(), name.c_str(), placeFlags | O_DIRECTORY));
        if (at.get() < 0)
            return std::nullopt;
        reached /= name;
    }
    // Made as a top: its level starts at 0 again, and its mount is that of the folder reached, not
    // of this one.
    return Place(std::move(at), reached);
}

std::vector<std::string> Place::names() const {
    // Opens the folder a second time, for reading, and `closedir` closes that descriptor.
    DIR* const entries = fdopendir(openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries)
        throw Failure("can't list " + path().string(), errno);
    // The whole list is gathered before it is returned, so `remove` can delete entries without
    // disturbing the reading.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    }
    closedir(entries);
    std::sort(names.begin(), names.end());
    return names;
}

bool Place::remove(const std::string& name) const {
    const auto status = this->status(name);
    // A name that is already gone counts as removed.
    if (!status && errno == ENOENT)
        return true;
    if (!status)
        throw Failure("can't remove " + path(name).string(), errno);
    // Checked before anything is entered or deleted, so a mounted disk keeps its contents.
    if (status->elsewhere) {
        sayLeftAlone(path(name));
        return false;
    }
    bool whole = true;
    if (status->folder()) {
        const auto folder = enter(name);
        if (!folder)
            throw Failure("can't remove " + path(name).string(), errno);
        // Its owner can always open and empty it. The path leads to the very folder that is open.
        if ((status->mode & S_IRWXU) != S_IRWXU)
            chmod(("/proc/self/fd/" + std::to_string(folder->fd())).c_str(), (status->mode & 07777) | S_IRWXU);
        // The call stands before `&& whole` so that it runs even after something was left. With a
        // mount "b" and a file "c" in "a", "c" is still removed, while "b" and "a" stay.
        for (const std::string& inside : folder->names())
            whole = folder->remove(inside) && whole;
    }
    // The folder still holds what was left, so removing it would fail.
    if (!whole)
        return false;
    // Something else may have removed the name since it was looked at, which is no failure.
    if (unlinkat(handle.get(), name.c_str(), status->folder() ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
        throw Failure("can't remove " + path(name).string(), errno);
    return true;
}

void sayLeftAlone(const fs::path& path) {
    // A flash and the walk after it meet the same: each is named once.
    static std::set<fs::path> named;
    // `insert` reports whether the path is new, so a repeated one ends here.
    if (!named.insert(path).second)
        return;
    const std::string line = "Leaving " + path.string() + " alone: another file system is mounted there\n";
    std::fputs(shownOn(STDERR_FILENO, line).c_str(), stderr);
}

} // namespace box
