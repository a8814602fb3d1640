#pragma once

#include "common/tar_walk.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/// Unpacking an archive over a tree that is in use, all or nothing.
namespace common {

/// The flash's journals of the two jobs that unpack over a live tree: a catalogue install's and a restore's. Every
/// other file system that such a job changes gets a journal of the same name at its top.
inline constexpr const char* installJournal = "/etc/TalvoroInstall.journal";
inline constexpr const char* restoreJournal = "/etc/TalvoroRestore.journal";

/// Why a step of an unpacking failed. Nothing was changed by it, or all that it changed has been put back.
struct UnpackingError {
    enum class Kind {
        Waits,      ///< A job that was cut short can't be put back yet, such as one whose device isn't there.
        Unwritable, ///< A journal or a file can't be written.
        OwnName,    ///< A member bears a name that the job would use for itself.
    };
    Kind kind;
    std::string path;   ///< The journal that waits, what can't be written, or the member.
    bool flash = false; ///< What can't be written lies on the flash, the file system of the job's own journal.
};

/// A file system that an unpacking changes, as it is mounted now: its top folder, its journal, and the turning of a
/// path into one relative to that top and back. A journal names each path relative to the top of its file system, so
/// that it holds wherever that file system is mounted next, and what it names is taken only where it leads now below
/// that top, on that very file system: a journal can change nothing of another.
class JobFileSystem {
public:
    /// The flash's: the file system that holds `journal`, a file that the job's caller names, which is its journal.
    static JobFileSystem flash(const std::filesystem::path& journal);
    /// The file system that tar writes `path` on: that of the folder that holds it, with every link on the way
    /// followed as tar follows it, or that of `path` itself where the top of a mounted file system stands there. Its
    /// journal is `journalName` at its top.
    static JobFileSystem holding(const std::filesystem::path& path, const std::string& journalName);
    /// Every file system that is mounted now, with its journal `journalName` at its top.
    static std::vector<JobFileSystem> mounted(const std::string& journalName);

    const std::filesystem::path& top() const { return topFolder; }
    const std::filesystem::path& journal() const { return journalFile; }
    /// Whether both are the same mount.
    bool operator==(const JobFileSystem& other) const { return mount == other.mount; }

    /// Where tar writes `path`, relative to the top, "." for the top itself; nothing when it lies elsewhere.
    std::optional<std::filesystem::path> relative(const std::filesystem::path& path) const;
    /// Where `relative`, as a journal names it, leads now: the path below the top with every link on the way followed;
    /// nothing unless it is plain and relative, and leads to this very file system.
    std::optional<std::filesystem::path> absolute(const std::filesystem::path& relative) const;

private:
    JobFileSystem(std::filesystem::path top, std::filesystem::path journal, std::uint64_t mount);
    /// Where `folder`, an absolute path, leads now, with every link followed, while it lies below the top on this very
    /// file system; looked up once for each folder.
    std::optional<std::filesystem::path> folderAt(const std::filesystem::path& folder) const;

    std::filesystem::path topFolder;
    std::filesystem::path journalFile;
    std::uint64_t mount = 0; ///< The mount's id; its device where the system can't tell.
    mutable std::unordered_map<std::string, std::optional<std::filesystem::path>> folders{}; ///< By `folderAt`.
};

/// One unpacking over a live tree. The box's tar replaces a file by removing it and creating a new one, so every name
/// of every existing file that a member will replace keeps a second name on its own file system until tar has ended
/// and all has been synced. Whatever else the job changes goes the same way: files that it removes or writes anew,
/// things that step aside for a member, and the modes and owners of the folders that stand. Each of these is written
/// down, and synced, before it is made, in the journal of the file system where tar writes it (see `JobFileSystem`):
/// `journal` in the flash for the flash, and a file of the same name at the top of every other file system, so that
/// each goes wherever its file system goes, and is known again by the job's id under whatever name that is mounted.
/// The flash's journal keeps only what the flash must know of the others: whether the job was done, and which devices
/// must still learn so. The format and its invariants are written at the top of unpacking.cpp.
///
/// A failure, or `settle` at the next start after a cut, puts every second name back, last first, and removes what the
/// members added: then each path reads as it did before. It puts back only what still stands as the job left it: what
/// someone has put there since stays, and the old file is then kept beside it under a name that `Settled` gives. Only
/// `finish`, once everything has reached the devices, makes the job count as done.
///
/// A caller owes this order: `begin`; then `prepare` and the job's own changes (`moveAside`, `giveBack`, `remove`,
/// `write`), before tar runs; tar; `keepFolderModes`; then `finish`, or `undo` when anything failed. Destroying a job
/// that hasn't finished undoes it.
class Unpacking {
public:
    /// For `journal`, a file in the flash such as "/etc/NAME.journal".
    explicit Unpacking(const std::string& journal);
    ~Unpacking();
    Unpacking(const Unpacking&) = delete;
    Unpacking& operator=(const Unpacking&) = delete;

    /// Settles what an earlier job left, and starts the journal with `job`, what this one is for.
    [[nodiscard]] std::optional<UnpackingError> begin(const std::string& job);
    /// Readies the tree for tar to unpack `members` below `target`. When that fails, all is put back first.
    [[nodiscard]] std::optional<UnpackingError> prepare(const std::vector<TarMember>& members,
                                                        const std::string& target);

    /// Renames `path` to a free name that begins with `aside`, and gives that name. It stays there after the job.
    std::optional<std::string> moveAside(const std::filesystem::path& path, const std::string& aside);
    /// Gives a path that `moveAside` took its first name back, in place of whatever the members have put there.
    bool giveBack(const std::filesystem::path& path, const std::string& aside);
    /// Removes a file as part of the job.
    bool remove(const std::filesystem::path& path);
    /// Writes a file anew as part of the job.
    bool write(const std::filesystem::path& path, const std::string& content);
    /// Has the folders keep their modes and owners as they were when `prepare` saw them.
    void keepFolderModes();

    /// The job has ended well: syncs everything, then lets go of the second names and of the journals. When that
    /// fails, nothing has been let go: then `undo` puts it all back.
    [[nodiscard]] std::optional<UnpackingError> finish();

    /// What is found of a job that was cut short, or has failed.
    struct Settled {
        std::string job;   ///< What it was for.
        bool done = false; ///< It had finished: only its second names had still to go.
        bool whole = true; ///< Everything is as before, or as after; otherwise a journal is kept.
        /// The old files that weren't put back, since something else stands in their place now, by their new names.
        std::vector<std::string> keptBeside{};
        /// The devices that hold a part of the job and aren't mounted, each by the top that it had when the job began.
        /// Their parts wait on them, and are settled at the first start at which they are plugged in again.
        std::vector<std::string> away{};
        /// Whether only the parts on devices that are away are left: all that is mounted now is settled.
        bool onlyAway = true;
    };
    /// The job has failed: puts everything back. Unless that is whole, a journal waits for the next start.
    Settled undo();

    /// Finishes, or puts back, what a job that was cut short left in `journal`, in those of earlier jobs that wait on
    /// devices that are away and were kept beside it by their ids, and in the journals of the same name on
    /// every file system that is mounted, each part by the id of its job, wherever its device is mounted. Nothing when
    /// there was none.
    static std::optional<Settled> settle(const std::string& journal);
    /// Whether any of those journals is still there: the job that left it can't be settled yet. Changes nothing.
    static bool waits(const std::string& journal);

private:
    struct Journal {
        JobFileSystem fileSystem;
        bool started = false;
    };

    /// The journal of the file system where tar writes `path`, which is met first here, and `path` relative to its
    /// top; nothing when `path` can't be put that way.
    std::optional<std::pair<std::size_t, std::filesystem::path>> journalFor(const std::filesystem::path& path);
    std::optional<UnpackingError> writeDown(std::size_t which, const std::string& records);
    struct Change;
    /// Writes down one change in the journal of its path's file system.
    bool writeDown(const Change& change);
    bool keep(const std::filesystem::path& path);
    UnpackingError unwritable(const std::filesystem::path& path) const;

    std::string jobName;
    std::string id;                                              ///< Tells this job's journals from another's.
    std::vector<Journal> journals;                               ///< The one in the flash first.
    std::unordered_map<std::string, std::size_t> folderJournals; ///< Of the folders met, the journal of each.
    bool open = false;
};

} // namespace common
