#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace newfirms {

/// A folder on a device, such as a stick's image folder, opened from its mount folder without following a link: each
/// folder on the way is a folder. A name in it is worked on as it stands, never through a link, so what a zip or a
/// computer put there can't lead a write, a rename or a removal elsewhere. The mount folder is the first below
/// "/media/"; a path elsewhere is walked from "/", or from the working folder.
class DeviceFolder {
public:
    /// Nothing when the folder isn't there, or isn't reached by folders alone.
    static std::optional<DeviceFolder> open(const std::string& path);

    DeviceFolder(DeviceFolder&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    DeviceFolder& operator=(DeviceFolder&&) = delete;
    ~DeviceFolder();

    enum class Kind { Missing, File, Folder, Other };
    /// What stands at the name: a link, a device or a fifo is `Other`.
    Kind kind(const std::string& name) const;
    bool holdsFile(const std::string& name) const { return kind(name) == Kind::File; }

    /// Hands the content of a plain file to `use` in parts, as the device holds it rather than the memory. False when
    /// it isn't one, or can't be read to its end.
    bool readInParts(const std::string& name, const std::function<void(std::string_view)>& use) const;
    std::optional<std::string> read(const std::string& name) const;
    /// Writes beside the name, syncs, and renames over what stands there.
    [[nodiscard]] bool replace(const std::string& name, const std::string& content) const;
    bool rename(const std::string& from, const std::string& to) const;
    /// True when nothing but a folder stands at the name afterwards.
    bool remove(const std::string& name) const;
    /// Removes what isn't a folder, except names that begin with a dot.
    void clear() const;
    /// Waits until the folder's names have reached the device.
    bool sync() const;

private:
    explicit DeviceFolder(int fd) : fd(fd) {}

    int fd;
};

/// The first place at `relative` below the mount folder `mount`, or on the way to it, that a zip's member couldn't be
/// unpacked into without following a link: a link, a device or a fifo, or a file where a folder belongs. Nothing when
/// each place is a folder on the way and a file or a folder at the end, or isn't there yet.
std::optional<std::string> placeOffTheWay(const std::string& mount, const std::string& relative);

} // namespace newfirms
