// A restore leaves two files in the flash:
//
// - /etc/TalvoroRestore.journal, the journal of its `common::Unpacking` (format: common/unpacking.cpp). It is there
//   while tar runs, and gone once the unpacking has finished or been put back.
// - /etc/TalvoroRestore.waiting, the memory of the restore as a whole: the archive's path and a line feed. It is
//   written and synced before the journal, and removed only once the wizard has run to its end or the user has left
//   it. So after a cut at any moment, each start until then knows that a restore is still to be finished, whether
//   its archive's device is there or not. A file without its line feed was cut while it was written: no restore began.
#include "system/unpacking.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "common/unpacking.h"
#include "system/devices.h"
#include "system/members.h"
#include "system/state.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace newfirms {
namespace {

namespace fs = std::filesystem;

/// Where a restore writes down what it changes, before it changes it. It lies in the flash beside those changes, so
/// that a flash leaves neither.
constexpr const char* journalFile = common::restoreJournal;
constexpr const char* waitingFile = "/etc/TalvoroRestore.waiting";
constexpr const char* asideSuffix = ".before-restore";

/// Where an archive's members go.
struct Members {
    std::set<fs::path> folders;
    std::set<fs::path> parents; ///< The folders that the members need, whether or not they are members themselves.
    std::set<fs::path> files;   ///< All that is no folder.
};

Members membersIn(const std::vector<common::TarMember>& archived) {
    Members members;
    for (const common::TarMember& member : archived) {
        const fs::path path = plainPath(member.path);
        if (liesOnDevice(path))
            continue;
        (member.folder ? members.folders : members.files).insert(path);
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
    Obstacles(Members archived, common::Unpacking& unpacking) : members(std::move(archived)), job(unpacking) {}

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
            const bool free = typeOf(path) == fs::file_type::not_found;
            if (!((free || (aliases.contains(path) && readsTheSame(path, aside))) && job.giveBack(path, aside)))
                left.push_back(aside);
        }
        return left;
    }

private:
    /// A failure is left for tar to run into.
    void moveAside(const fs::path& path) {
        if (typeOf(path) == fs::file_type::not_found || liesOnDevice(resolved(path.parent_path())))
            return;
        if (const auto aside = job.moveAside(path, path.string() + asideSuffix))
            moved.emplace(path, *aside);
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
    common::Unpacking& job;
    std::map<fs::path, fs::path> moved;
    std::set<fs::path> aliases;
};

/// Unpacks the archive over "/" as one job, which is undone when it fails.
Unpacked unpackOver(const std::string& archive, const UpdaterLog& log, std::optional<common::UnpackingError>* why) {
    const auto members = common::readTarMembers(archive);
    if (!members || members->empty())
        return Unpacked::Nothing;
    common::Unpacking job(journalFile);
    const auto refused = [why](std::optional<common::UnpackingError> error) {
        if (why != nullptr)
            *why = std::move(error);
        return Unpacked::Refused;
    };
    if (auto error = job.begin(archive))
        return refused(std::move(error));
    Obstacles obstacles(membersIn(*members), job);
    obstacles.clear();
    if (auto error = job.prepare(*members, "/"))
        return job.undo().whole ? refused(std::move(error)) : Unpacked::InPart;
    const bool unpacked = common::run({"tar", "-xvzf", archive, "-C", "/"}).ok();
    job.keepFolderModes();
    if (!unpacked)
        return job.undo().whole ? Unpacked::Undone : Unpacked::InPart;
    const std::vector<std::string> left = obstacles.settle();
    if (job.finish().has_value())
        return job.undo().whole ? Unpacked::Undone : Unpacked::InPart;
    for (const std::string& aside : left)
        log.appendLine("->MOVED ASIDE[" + aside + ']');
    return Unpacked::Whole;
}

} // namespace

Unpacked restoreBackup(const std::string& archive, const UpdaterLog& log, std::optional<common::UnpackingError>* why) {
    undoCutRestore();
    return unpackOver(archive, log, why);
}

bool undoCutRestore() {
    const auto settled = common::Unpacking::settle(journalFile);
    if (!settled || settled->done || !settled->whole || settled->job.empty())
        return false;
    // Each path reads as before the restore again. Where the archive can be read, the restore is carried to its end.
    const UpdaterLog log(fs::path(settled->job).parent_path().string() + '/');
    const Unpacked unpacked = unpackOver(settled->job, log, nullptr);
    if (unpacked != Unpacked::Whole && unpacked != Unpacked::Nothing)
        log.appendError(_("The restoration that was cut short could not be carried to its end. Each file reads as it "
                          "did before it"));
    return unpacked != Unpacked::Whole;
}

std::optional<WaitingRestore> settleRestore() {
    const bool putBack = undoCutRestore();
    const std::string memory = common::readFile(waitingFile).value_or("");
    if (memory.size() > 1 && memory.ends_with('\n'))
        return WaitingRestore{.archive = memory.substr(0, memory.size() - 1), .putBack = putBack};
    // A journal of an earlier version, which kept no memory.
    return putBack ? std::optional(WaitingRestore{.archive = {}, .putBack = true}) : std::nullopt;
}

bool rememberRestore(const std::string& archive) {
    return common::replaceFile(waitingFile, archive + '\n');
}

void forgetRestore() {
    std::error_code ignored;
    if (fs::remove(waitingFile, ignored))
        common::syncFileSystem("/etc");
}

bool cutRestoreWaits() {
    return common::Unpacking::waits(journalFile);
}

} // namespace newfirms
