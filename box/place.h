#pragma once

#include "box/box.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

/// Root's way through a box's folder of its own: every name is opened from an open folder, no link is followed, and
/// what lies on another file system is left alone. What root does there goes through `Place`, which keeps the rules in
/// one place.
namespace box {

/// What stands at a name, as one look at it found it, without following a link.
struct Status {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::uint64_t names = 0; ///< Its link count.
    /// Whether it lies on another file system than the box's folder, such as a disk mounted in it.
    bool elsewhere = false;

    bool folder() const { return S_ISDIR(mode); }
    bool file() const { return S_ISREG(mode); }
    bool link() const { return S_ISLNK(mode); }
    bool node() const { return S_ISCHR(mode) || S_ISBLK(mode); }
};

/// A folder in a box's folder, or the box's folder itself, opened without following a link, and the path that it shows
/// in messages. A place below another holds only its own name and a reference to the one above, which must outlive it
/// and stay where it is: the memory of a walk grows with the levels that are open, not with their paths.
class Place {
public:
    /// The folder open at `fd`, a descriptor of a folder, shown as `path`. The places below it are on its file system
    /// unless their status says otherwise.
    Place(Handle fd, std::filesystem::path path);
    Place(Place&&) = default;
    Place& operator=(Place&&) = delete;

    int fd() const { return handle.get(); }
    std::filesystem::path path() const;
    /// The path of `name` in this folder.
    std::filesystem::path path(const std::string& name) const { return path() / name; }
    Status status() const;

    /// What stands at `name`; nothing when nothing does.
    std::optional<Status> status(const std::string& name) const;
    /// The folder `name`, on any file system; nothing when it is missing or no folder. Throws beyond `deepestLevel`.
    std::optional<Place> enter(const std::string& name) const;
    /// The folder that `names` lead to, one below the other, as a place of its own, on any file system; nothing where
    /// the way is broken.
    std::optional<Place> reach(const std::vector<std::string>& names) const;
    /// The names in the folder, sorted.
    std::vector<std::string> names() const;

    /// Removes `name` with all that it holds, whatever the modes. What lies on another file system is left alone, with
    /// the folders on the way to it, and named on standard error. False when something was left.
    bool remove(const std::string& name) const;

private:
    Place(const Place& above, std::string name, Handle fd);
    Status described(const struct statx& status) const;

    Handle handle;
    const Place* above = nullptr;
    std::filesystem::path shown; ///< The whole path of the top; the name alone of one below.
    int level = 0;
    std::uint64_t mount = 0; ///< Of the top's file system, which those below share.
    bool byMount = false;    ///< Whether `mount` is a mount's id, rather than a device.
};

/// Tells on standard error that the box's `path` lies on another file system and is left alone, once for each path.
void sayLeftAlone(const std::filesystem::path& path);

} // namespace box
