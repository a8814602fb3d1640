#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// File operations that report failure in their result and never throw. Contents are bytes.
namespace common {

/// Whether a file or folder is there.
bool fileExists(const std::string& path);
bool isFolder(const std::string& path);
std::optional<std::int64_t> fileSize(const std::string& path);

/// A file system's size and what it has free, in bytes.
struct Room {
    std::uint64_t size = 0;
    std::uint64_t free = 0;
};

/// The room on the file system that holds `path`; nothing when it can't be asked.
std::optional<Room> roomOn(const std::string& path);

/// The names in a folder, sorted; empty when it can't be listed.
std::vector<std::string> listFolder(const std::string& path);

std::optional<std::string> readFile(const std::string& path);

/// For a file that is about to be replaced: a missing one reads as empty, and only one that is there but can't be read
/// gives nothing.
std::optional<std::string> readFileOrEmpty(const std::string& path);

/// Creates or empties the file and writes it. For files whose loss doesn't matter; otherwise use `replaceFile`.
bool writeFile(const std::string& path, std::string_view content);

/// Writes all of `content` to the open file, going on after a partial write.
bool writeAll(int fd, std::string_view content);

/// Creates the file when it is missing.
bool appendFile(const std::string& path, std::string_view content);

/// Replaces the file so that a failure or a power cut leaves the old content or the new: writes beside it, syncs and
/// renames. The file keeps its mode, and a symbolic link keeps pointing at it. A link that leads nowhere has its file
/// created, which fails when that file's folder is missing.
[[nodiscard]] bool replaceFile(const std::string& path, std::string_view content);

/// Renames, replacing `to`, and syncs the folder.
bool renameFile(const std::string& from, const std::string& to);

/// True when the file is gone afterwards, also if it never was there.
bool removeFile(const std::string& path);

/// Removes the files in a folder, given with its final "/". Subfolders and names that begin with a dot stay.
void removeFilesIn(const std::string& folder);

/// Waits until a file's content, or a folder's names, have reached the device.
bool syncPath(const std::string& path);

/// The same for everything on the file system that holds `path`.
bool syncFileSystem(const std::string& path);

/// Has the next reader of a synced file ask the device instead of the memory.
void dropFromCache(const std::string& path);

} // namespace common
