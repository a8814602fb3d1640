#include "system/members.h"

#include "system/devices.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace newfirms {
namespace {

namespace fs = std::filesystem;

/// Whether a flash wipes what lies at this path, which has no links in it.
bool liesInFlash(const fs::path& real) {
    struct stat root {};
    struct stat folder {};
    return !liesOnDevice(real) && stat("/", &root) == 0 &&
           stat((fs::is_directory(real) ? real : real.parent_path()).c_str(), &folder) == 0 &&
           folder.st_dev == root.st_dev;
}

class MemberList {
public:
    MemberList(const std::vector<std::string>& paths, fs::path standIns) : standIns(std::move(standIns)) {
        std::vector<fs::path> roots;
        for (const std::string& path : paths) {
            if (listed.insert(plainPath(path)).second)
                roots.push_back(plainPath(path));
        }
        for (const fs::path& root : roots) {
            const auto position = std::ssize(arguments);
            if (!comesBack(root.parent_path()) && add(root) && fs::exists(fs::symlink_status(standInOf(root))))
                arguments.insert(arguments.begin() + position, root.relative_path());
        }
    }

    std::vector<std::string> arguments;

private:
    /// Whether this path is listed, or lies below one that is.
    bool comesBack(const fs::path& path) const {
        return path.has_relative_path() && (listed.contains(path) || comesBack(path.parent_path()));
    }

    /// Whether following a link to this folder would bring the walk back to where it is.
    bool leadsInCircle(const fs::path& real) const {
        const std::string start = real / "";
        return std::ranges::any_of(walking, [&](const fs::path& at) { return (at / "").string().starts_with(start); });
    }

    /// These add a path with all that is below it. True when tar wouldn't store it right by walking its folder.
    bool add(const fs::path& path) {
        std::error_code unreadable; // tar fails on it, and says why.
        const fs::file_status status = fs::symlink_status(path, unreadable);
        if (liesOnDevice(path))
            return addAsItIs(path);
        if (fs::is_symlink(status))
            return addLink(path);
        return fs::is_directory(status) ? addFolder(path) : addAsItIs(path);
    }

    bool addAsItIs(const fs::path& path) {
        arguments.push_back(path);
        return false;
    }

    bool addLink(const fs::path& link) {
        std::error_code dangling;
        const fs::path real = fs::canonical(link, dangling);
        const fs::path target = plainPath(link.parent_path() / fs::read_symlink(link));
        if (dangling || ((comesBack(target) || liesOnDevice(target)) && fs::equivalent(target, link, dangling)))
            return addAsItIs(link);
        if (liesOnDevice(real)) {
            fs::create_symlink(real, newStandIn(link));
            return true;
        }
        if (!liesInFlash(real) || leadsInCircle(real))
            return addAsItIs(link);
        if (fs::is_directory(real))
            return addFolder(link);
        if (!fs::is_regular_file(real))
            return addAsItIs(link);
        fs::copy_file(real, newStandIn(link));
        copyRights(link);
        return true;
    }

    /// A folder is named whole where that will do. Otherwise its children are named, and it gets a stand-in.
    bool addFolder(const fs::path& folder) {
        const std::size_t before = arguments.size();
        const bool link = fs::is_symlink(folder);
        const std::set<fs::path> children(fs::directory_iterator(folder), {});
        // "link/." leaves its dot in the members' names, so it is kept for folders that could overfill the command.
        bool split = link && children.size() < 1000;
        walking.push_back(fs::canonical(folder));
        for (const fs::path& child : children)
            split = add(child) || split;
        walking.pop_back();
        if (split) {
            fs::create_directories(standInOf(folder));
            copyRights(folder);
        } else {
            arguments.resize(before);
            arguments.push_back(link ? folder / "." : folder);
        }
        return split || link;
    }

    fs::path standInOf(const fs::path& path) const { return standIns / path.relative_path(); }

    fs::path newStandIn(const fs::path& path) const {
        fs::create_directories(standInOf(path.parent_path()));
        return standInOf(path);
    }

    void copyRights(const fs::path& path) const {
        const fs::path standIn = standInOf(path);
        struct stat status {};
        if (stat(path.c_str(), &status) == 0)
            std::ignore = chown(standIn.c_str(), status.st_uid, status.st_gid);
        fs::permissions(standIn, fs::status(path).permissions());
    }

    const fs::path standIns;
    std::set<fs::path> listed;
    std::vector<fs::path> walking; ///< Where the folders that are being added really lie.
};

} // namespace

fs::path plainPath(const fs::path& path) {
    const fs::path normal = ("/" / path).lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

std::string linkOntoDeviceOr(const std::string& entry) {
    const fs::path path = plainPath(entry);
    if (liesOnDevice(path))
        return path;
    fs::path way;
    for (const fs::path& name : path.parent_path()) {
        way /= name;
        // While its device isn't mounted, the link dangles.
        std::error_code dangling;
        if (fs::is_symlink(way, dangling) && (liesOnDevice(fs::canonical(way, dangling)) || dangling))
            return way;
    }
    return path;
}

std::vector<std::string> tarMembers(const std::vector<std::string>& paths, const std::string& standIns) {
    return MemberList(paths, standIns).arguments;
}

} // namespace newfirms
