#include "system/device_folder.h"

#include "common/files.h"
#include "common/text.h"

#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace newfirms {
namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

/// The names below the start, without empty ones and dots.
std::vector<std::string> namesOnTheWay(const std::string& path) {
    std::vector<std::string> names = common::split(path, "/");
    std::erase_if(names, [](const std::string& name) { return name.empty() || name == "."; });
    return names;
}

/// How far a walk from a folder came without following a link.
struct Walk {
    int fd = -1;             ///< The last folder reached; -1 when not even the start was.
    std::size_t reached = 0; ///< The names passed.
    int error = 0;           ///< Why it stopped before the end.
};

/// Opens `start`, following a link there, and then each of the first `count` names as a folder, following none.
Walk walk(const std::string& start, const std::vector<std::string>& names, std::size_t count) {
    Walk way{.fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (way.fd < 0) {
        way.error = errno;
        return way;
    }
    for (; way.reached < count; ++way.reached) {
        // ".." would lead back up, and out of the device.
        const int next = names[way.reached] == ".." ? -1 : openat(way.fd, names[way.reached].c_str(), folderFlags);
        if (next < 0) {
            way.error = names[way.reached] == ".." ? ELOOP : errno;
            break;
        }
        close(way.fd);
        way.fd = next;
    }
    return way;
}

DeviceFolder::Kind kindAt(int folder, const std::string& name) {
    struct stat status {};
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? DeviceFolder::Kind::Missing : DeviceFolder::Kind::Other;
    if (S_ISREG(status.st_mode))
        return DeviceFolder::Kind::File;
    return S_ISDIR(status.st_mode) ? DeviceFolder::Kind::Folder : DeviceFolder::Kind::Other;
}

/// Some file systems have nothing to sync and say so with EINVAL.
bool synced(int fd) {
    return fsync(fd) == 0 || errno == EINVAL;
}

} // namespace

std::optional<DeviceFolder> DeviceFolder::open(const std::string& path) {
    std::string start = path.starts_with('/') ? "/" : ".";
    std::vector<std::string> names = namesOnTheWay(path);
    if (path.starts_with("/media/") && names.size() > 1 && names[1] != "..") {
        start = "/media/" + names[1];
        names.erase(names.begin(), names.begin() + 2);
    }
    const Walk way = walk(start, names, names.size());
    if (way.reached == names.size() && way.fd >= 0)
        return DeviceFolder(way.fd);
    if (way.fd >= 0)
        close(way.fd);
    return std::nullopt;
}

DeviceFolder::~DeviceFolder() {
    if (fd >= 0)
        close(fd);
}

DeviceFolder::Kind DeviceFolder::kind(const std::string& name) const {
    return kindAt(fd, name);
}

bool DeviceFolder::readInParts(const std::string& name, const std::function<void(std::string_view)>& use) const {
    // Opening a device may already do something.
    const int file = holdsFile(name) ? openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    if (file < 0)
        return false;
    struct stat status {};
    const bool plain = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
    std::array<char, 65536> buffer{};
    ssize_t count = 0;
    while (plain && (count = TEMP_FAILURE_RETRY(::read(file, buffer.data(), buffer.size()))) > 0)
        use({buffer.data(), static_cast<std::size_t>(count)});
    close(file);
    return plain && count == 0;
}

std::optional<std::string> DeviceFolder::read(const std::string& name) const {
    std::string content;
    if (!readInParts(name, [&](std::string_view part) { content += part; }))
        return std::nullopt;
    return content;
}

bool DeviceFolder::replace(const std::string& name, const std::string& content) const {
    const std::string draft = name + ".new~";
    unlinkat(fd, draft.c_str(), 0);
    const int file = openat(fd, draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    const bool written = common::writeAll(file, content) && synced(file);
    if (close(file) == 0 && written && renameat(fd, draft.c_str(), fd, name.c_str()) == 0)
        return sync();
    unlinkat(fd, draft.c_str(), 0);
    return false;
}

bool DeviceFolder::rename(const std::string& from, const std::string& to) const {
    return renameat(fd, from.c_str(), fd, to.c_str()) == 0 && sync();
}

bool DeviceFolder::remove(const std::string& name) const {
    return unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT || kind(name) == Kind::Folder;
}

void DeviceFolder::clear() const {
    DIR* const entries = fdopendir(dup(fd));
    if (!entries)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    closedir(entries);
    for (const std::string& name : names)
        remove(name);
}

bool DeviceFolder::sync() const {
    return synced(fd);
}

std::optional<std::string> placeOffTheWay(const std::string& mount, const std::string& relative) {
    const std::vector<std::string> names = namesOnTheWay(relative);
    if (names.empty())
        return std::nullopt;
    const Walk way = walk(mount, names, names.size() - 1);
    if (way.fd < 0)
        return std::nullopt;
    std::optional<std::string> off;
    if (way.reached < names.size() - 1 && way.error != ENOENT)
        off = mount + common::join({names.begin(), names.begin() + static_cast<std::ptrdiff_t>(way.reached) + 1}, "/");
    else if (way.reached == names.size() - 1 && kindAt(way.fd, names.back()) == DeviceFolder::Kind::Other)
        off = mount + common::join(names, "/");
    close(way.fd);
    return off;
}

} // namespace newfirms
