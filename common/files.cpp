/*
 * Wraps POSIX file calls so that callers get a bool or an empty optional in place of an error.
 * Paths go through systemPath on their way to the system. Work on an open file runs inside
 * withFile, which pairs opening with closing, so a lambda holds just the reading, writing or
 * syncing. The longest path is replaceFile: it resolves links, fills and syncs a draft, then has
 * renameFile put it in place and sync the folder.
 */
#include "common/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace common {
namespace {

/// A NUL would end the name early, and so name another file.
const char* systemPath(const std::string& path) {
    return path.find('\0') == std::string::npos ? path.c_str() : "";
}

std::optional<struct stat> statusOf(const std::string& path) {
    struct stat status {};
    if (stat(systemPath(path), &status) != 0)
        return std::nullopt;
    return status;
}

/// The name that a chain of symbolic links ends in, whether or not a file has it. Nothing for a loop.
std::optional<std::string> followLinks(std::string path) {
    constexpr int longestChain = 40;
    // Follows up to 40 links: the 41st look must find a plain file or a missing name, or the chain
    // counts as a loop.
    for (int link = 0; link <= longestChain; ++link) {
        std::error_code noLink;
        const auto next = std::filesystem::read_symlink(systemPath(path), noLink);
        if (noLink)
            return path;
        // A relative target counts from the link's folder: /a/b pointing to c gives /a/c. An
        // absolute one replaces the whole path.
        path = std::filesystem::path(path).parent_path() / next;
    }
    return std::nullopt;
}

/// Opens a file, lets `use` work on it and closes it. True when all three went well.
template <class Use>
bool withFile(const std::string& path, int flags, mode_t mode, Use use) {
    const int fd = open(systemPath(path), flags | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool used = use(fd);
    // Closes also when `use` failed, and counts a failed close, since some file systems report a
    // lost write only there.
    return close(fd) == 0 && used;
}

/// Some file systems have nothing to sync and say so with EINVAL.
bool syncFd(int fd) {
    return fsync(fd) == 0 || errno == EINVAL;
}

} // namespace

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(write(fd, content.data(), content.size()));
        if (written <= 0)
            return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool fileExists(const std::string& path) {
    return statusOf(path).has_value();
}

bool isFolder(const std::string& path) {
    const auto status = statusOf(path);
    return status && S_ISDIR(status->st_mode);
}

std::optional<std::int64_t> fileSize(const std::string& path) {
    const auto status = statusOf(path);
    return status ? std::optional<std::int64_t>(status->st_size) : std::nullopt;
}

std::optional<Room> roomOn(const std::string& path) {
    struct statvfs status {};
    if (statvfs(systemPath(path), &status) != 0)
        return std::nullopt;
    // f_bavail leaves out the blocks kept for root, so size minus free can exceed what files take
    // up.
    return Room{.size = std::uint64_t{status.f_blocks} * status.f_frsize,
                .free = std::uint64_t{status.f_bavail} * status.f_frsize};
}

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(systemPath(path), error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> readFile(const std::string& path) {
    std::string content;
    const bool whole = withFile(path, O_RDONLY, 0, [&](int fd) {
        std::array<char, 16384> buffer{};
        ssize_t count = 0;
        // A file of 40000 bytes may come as 16384, 16384 and 7232, then 0 for the end. A count of
        // -1 discards what was read so far.
        while ((count = TEMP_FAILURE_RETRY(read(fd, buffer.data(), buffer.size()))) > 0)
            content.append(buffer.data(), static_cast<std::size_t>(count));
        return count == 0;
    });
    return whole ? std::optional(std::move(content)) : std::nullopt;
}

std::optional<std::string> readFileOrEmpty(const std::string& path) {
    return fileExists(path) ? readFile(path) : std::string();
}

bool writeFile(const std::string& path, std::string_view content) {
    return withFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, [&](int fd) { return writeAll(fd, content); });
}

bool appendFile(const std::string& path, std::string_view content) {
    return withFile(path, O_WRONLY | O_CREAT | O_APPEND, 0666, [&](int fd) { return writeAll(fd, content); });
}

bool replaceFile(const std::string& path, std::string_view content) {
    // Renaming onto a symbolic link would replace the link itself, so the draft goes beside the
    // file it leads to.
    const auto target = followLinks(path);
    if (!target)
        return false;
    const std::string draft = *target + ".new~";
    const auto old = statusOf(*target);

    // A draft left by an interrupted run would make O_EXCL fail.
    removeFile(draft);
    // When there is an old file, the draft starts as 0600, so that other users can't read it
    // before fchmod gives it the old mode, which the umask doesn't touch.
    const bool written = withFile(draft, O_WRONLY | O_CREAT | O_EXCL, old ? 0600 : 0666, [&](int fd) {
        if (old)
            fchmod(fd, old->st_mode & ALLPERMS); // FAT sticks have no modes, which is no failure.
        // The content must reach the device before the rename does, or a power cut could leave the
        // name on an unfinished file.
        return writeAll(fd, content) && syncFd(fd);
    });
    if (written && renameFile(draft, *target))
        return true;
    removeFile(draft);
    return false;
}

bool renameFile(const std::string& from, const std::string& to) {
    if (rename(systemPath(from), systemPath(to)) != 0)
        return false;
    syncPath(std::filesystem::path(to).parent_path());
    return true;
}

bool removeFile(const std::string& path) {
    return unlink(systemPath(path)) == 0 || errno == ENOENT;
}

void removeFilesIn(const std::string& folder) {
    for (const std::string& name : listFolder(folder)) {
        if (!name.starts_with('.'))
            removeFile(folder + name);
    }
}

bool syncPath(const std::string& path) {
    return withFile(path, O_RDONLY, 0, syncFd);
}

bool syncFileSystem(const std::string& path) {
    return withFile(path, O_RDONLY, 0, [](int fd) { return syncfs(fd) == 0; });
}

void dropFromCache(const std::string& path) {
    // A length of 0 means up to the file's end. Pages not yet written out aren't dropped, hence
    // the need for a sync beforehand.
    withFile(path, O_RDONLY, 0, [](int fd) { return posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0; });
}

} // namespace common
