#pragma once

#include "box/box.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace box {

/// A stick with a real stick's file system, for a box's device: an exFAT image on a loop device, mounted through FUSE
/// at BOX/media/NAME as the box's user. On it, as on a receiver's stick, names that differ only in case are one name,
/// there are neither hard nor symbolic links, times are kept more coarsely than on the host, and inode numbers change
/// from one mount to the next.
///
/// Only root can make one. The stick is plugged into a box that doesn't run, or that has ended: a box that runs holds
/// the mount in its own namespace. Destroying the stick pulls it out and removes its image.
class Stick {
public:
    /// Why no stick can be made here, in a sentence; nothing when one can.
    static std::optional<std::string> unavailable();

    /// An empty stick of `bytes`, in a temporary folder of its own, plugged in nowhere yet. Throws `Failure`.
    explicit Stick(std::uint64_t bytes = std::uint64_t{64} << 20);
    ~Stick();
    Stick(const Stick&) = delete;
    Stick& operator=(const Stick&) = delete;

    /// Plugs the stick into `folder` as its device `name`: mounts it at media/NAME, a folder made for it that must not
    /// stand yet. Pulls it out first from where it was.
    void plugIn(const Folder& folder, const std::string& name);
    /// Unmounts the stick and removes the folder that it was mounted on, and returns once its file system has ended,
    /// all written to the image. Nothing happens when it isn't plugged in.
    void pullOut();

    /// Where it is mounted, outside the box; nothing while it is pulled out.
    const std::optional<std::filesystem::path>& mountedAt() const { return mountPoint; }

private:
    const ScratchFolder scratch;
    const std::filesystem::path image = scratch.path / "stick.img";
    std::optional<std::filesystem::path> mountPoint;
    std::string loop;  ///< Such as "/dev/loop3", while plugged in.
    pid_t driver = -1; ///< mount.exfat-fuse, in the foreground.
};

} // namespace box
