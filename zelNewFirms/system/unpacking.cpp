#include "system/unpacking.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "system/devices.h"
#include "system/members.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace newfirms {
namespace {

namespace fs = std::filesystem;

/// Where an archive's members go.
struct Members {
    std::set<fs::path> folders;
    std::set<fs::path> parents; ///< The folders that the members need, whether or not they are members themselves.
    std::set<fs::path> files;   ///< All that is no folder.
};

/// Reads rows such as "lrwxrwxrwx root/root         0 2024-01-05 14:07:00 usr/keys -> /etc/keys".
Members membersIn(const std::string& listing) {
    Members members;
    for (const std::string& row : common::split(listing, "\n")) {
        const std::size_t gap = row.find(' ', row.find(':'));
        if (gap == std::string::npos)
            continue;
        const bool folder = row.starts_with('d');
        const std::string name = row.substr(gap + 1, folder ? std::string::npos : row.find(" -> ", gap + 1) - gap - 1);
        const fs::path path = plainPath(name);
        if (liesOnDevice(path))
            continue;
        (folder ? members.folders : members.files).insert(path);
        for (fs::path parent = path.parent_path(); parent.has_relative_path(); parent = parent.parent_path())
            members.parents.insert(parent);
    }
    return members;
}

fs::file_type typeOf(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type();
}

/// The path without links, as far as it exists.
fs::path resolved(const fs::path& path) {
    std::error_code ignored;
    return fs::weakly_canonical(path, ignored);
}

/// The last link on the way to a path. Those directly under "/", such as /lib, are the system's own and don't count.
std::optional<fs::path> linkAbove(const fs::path& path) {
    for (fs::path way = path.parent_path(); way.parent_path().has_relative_path(); way = way.parent_path()) {
        if (typeOf(way) == fs::file_type::symlink)
            return way;
    }
    return std::nullopt;
}

/// BusyBox's tar stops for good at the first member that it can't place. This makes room for it, and tidies up after.
class Obstacles {
public:
    explicit Obstacles(Members archived) : members(std::move(archived)) {}

    void clear() {
        for (const fs::path& file : members.files) {
            if (typeOf(file) == fs::file_type::directory && !members.parents.contains(file))
                moveAside(file);
        }
        for (const fs::path& parent : members.parents) {
            if (!common::isFolder(parent))
                moveAside(parent);
        }
        for (const fs::path& folder : members.folders) {
            if (!common::isFolder(folder) || liesOnDevice(resolved(folder)))
                moveAside(folder);
        }
        separateAliases();
    }

    /// Puts back whatever can have its place again, and gives the new names of the rest.
    std::vector<std::string> settle() const {
        std::vector<std::string> left;
        for (const auto& [path, aside] : moved) {
            std::error_code ignored;
            if (aliases.contains(path) && readsTheSame(path, aside))
                fs::remove_all(path, ignored);
            if (typeOf(path) != fs::file_type::not_found || !common::renameFile(aside, path))
                left.push_back(aside);
        }
        return left;
    }

private:
    /// A failure is left for tar to run into.
    void moveAside(const fs::path& path) {
        if (typeOf(path) == fs::file_type::not_found || liesOnDevice(resolved(path.parent_path())))
            return;
        std::string aside = path.string() + ".before-restore";
        while (fs::exists(fs::file_status(typeOf(aside))))
            aside += '~';
        if (common::renameFile(path, aside))
            moved.emplace(path, aside);
    }

    /// Where a link makes two members one file, tar fails on the second or deletes the first. So the link steps aside
    /// and each gets a place of its own.
    void separateAliases() {
        const auto placeOf = [](const fs::path& file) { return resolved(file.parent_path()) / file.filename(); };
        std::map<fs::path, fs::path> owners;
        for (const fs::path& file : members.files) {
            const fs::path place = placeOf(file);
            fs::path& owner = owners[place];
            if (!owner.empty() && placeOf(owner) == place) {
                // Of two links on one way, the first lies above both members and so isn't what joins them.
                const auto link = std::max({linkAbove(owner), linkAbove(file)});
                if (link && aliases.insert(*link).second)
                    moveAside(*link);
            }
            if (placeOf(file) == place)
                owner = file;
        }
    }

    /// Whether the link that was moved aside leads to all that has been unpacked in its place.
    bool readsTheSame(const fs::path& folder, const fs::path& link) const {
        return std::ranges::all_of(members.files, [&](const fs::path& file) {
            const fs::path below = file.lexically_relative(folder);
            if (*below.begin() == "..")
                return true;
            const auto content = common::readFile(file);
            return content ? content == common::readFile(link / below)
                           : typeOf(link / below) != fs::file_type::not_found;
        });
    }

    const Members members;
    std::map<fs::path, fs::path> moved;
    std::set<fs::path> aliases;
};

} // namespace

Unpacked restoreBackup(const std::string& archive, const UpdaterLog& log) {
    const common::RunResult listing = common::run({"tar", "-tvzf", archive});
    if (!listing.ok() || listing.output.empty())
        return Unpacked::Nothing;
    Obstacles obstacles(membersIn(listing.output));
    obstacles.clear();
    const bool unpacked = common::run({"tar", "-xvzf", archive, "-C", "/"}).ok();
    for (const std::string& aside : obstacles.settle())
        log.appendLine("->MOVED ASIDE[" + aside + ']');
    return unpacked && common::syncFileSystem("/") ? Unpacked::Whole : Unpacked::InPart;
}

} // namespace newfirms
