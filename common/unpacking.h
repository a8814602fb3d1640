#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

/// Unpacking an archive over a tree that is in use, all or nothing.
namespace common {

/// A member of a tar archive, where the box's tar puts it below the folder that it unpacks into.
struct TarMember {
    std::filesystem::path path; ///< Relative and plain; "." for that folder itself.
    bool folder = false;
};

/// Follows a tar archive from header to header as its bytes arrive, the way the box's tar reads it: whether it reaches
/// its end, and what its members are. Tar itself takes an archive that was cut between two files for a whole one, and
/// when it reads a file by seeking, also one that was cut inside a file. Whether each header is sound is left to tar.
class TarWalk {
public:
    void feed(std::string_view bytes);

    /// Whether headers, each followed by its file, have led to two empty blocks, or to one and the archive's end. Tar
    /// reads on after one alone. What comes after the end doesn't matter.
    bool isWhole() const;

    /// The members met so far, as the box's tar names them: without what it strips from the front of a name, up to
    /// the last "/../". Nothing once a header has no name that tar would read, or a member lies below another that is
    /// no folder, since tar would then write through a link that it has just made.
    const std::optional<std::vector<TarMember>>& members() const { return met; }

private:
    enum class Stage { FirstHeader, Headers, EndBlock, Ended, Damaged };

    Stage afterBlock();
    /// Takes the header in `block` as a member's, named by the long name or path before it, if any.
    void meet();

    Stage stage = Stage::FirstHeader;
    std::string block;                   ///< As much of the next block as has arrived.
    std::uint64_t fileBytes = 0;         ///< How many bytes are still to pass before that block.
    char extension = 0;                  ///< The type of a header whose file names the next member: 'L' or 'x'.
    std::string named;                   ///< As much of that file as has passed.
    std::uint64_t namedBytes = 0;        ///< How many of the bytes still to pass belong to it.
    std::optional<std::string> longName; ///< What the last 'L' header's file gave as the next member's name.
    std::optional<std::string> paxPath;  ///< What the last 'x' header's file gave as its path.
    std::optional<std::vector<TarMember>> met{std::vector<TarMember>()};
    std::set<std::filesystem::path> noFolders; ///< The members met that are no folder.
};

/// The members of a tar archive in a file, plain or gzipped, as `TarWalk` gives them; nothing when the archive can't be
/// read to its end either.
std::optional<std::vector<TarMember>> readTarMembers(const std::string& archive);

/// One unpacking over a live tree. The box's tar replaces a file by removing it and creating a new one, so each
/// existing file that a member will replace keeps a second name on its own file system until tar has ended and all has
/// been synced. Whatever else the job changes goes the same way: files that it removes or writes anew, things that
/// step aside for a member, and the modes and owners of the folders that stand. Each of these is written down in
/// `journal`, and synced, before it is made. A record counts only when it ends with its NUL, so a power cut inside
/// one leaves it uncounted.
///
/// A failure, or `settle` at the next start after a cut, puts every second name back, last first, and removes what the
/// members added: then each path reads as it did before. Only `finish`, once everything has reached the device, makes
/// the job count as done. The journal is dropped only when one or the other is complete.
class Unpacking {
public:
    /// For `journal`, a file in the flash such as "/etc/NAME.journal".
    explicit Unpacking(std::string journal);
    /// Puts back what a job that hasn't finished has changed.
    ~Unpacking();
    Unpacking(const Unpacking&) = delete;
    Unpacking& operator=(const Unpacking&) = delete;

    /// Starts the journal with `job`, what the job is for. False, with nothing changed, when the journal can't be
    /// written or an earlier job in it can't be settled first.
    [[nodiscard]] bool begin(const std::string& job);
    /// Readies the tree for tar to unpack `members` below `target`. False, with all put back, when that fails.
    [[nodiscard]] bool prepare(const std::vector<TarMember>& members, const std::string& target);

    /// Renames `path` to a free name that begins with `aside`, and gives that name. It stays there after the job.
    std::optional<std::string> moveAside(const std::filesystem::path& path, const std::string& aside);
    /// Gives a path that `moveAside` took its first name back, in place of whatever the members have put there.
    bool giveBack(const std::filesystem::path& path, const std::string& aside);
    /// Removes a file as part of the job.
    bool remove(const std::filesystem::path& path);
    /// Writes a file anew as part of the job.
    bool write(const std::filesystem::path& path, const std::string& content);
    /// Has the folder keep its mode and owner as they were when `begin` saw it.
    void keepFolderModes();

    /// The job has ended well: syncs everything, then lets go of the second names and of the journal. False, with
    /// nothing let go, when that fails: then `undo` puts it all back.
    [[nodiscard]] bool finish();
    /// The job has failed: puts everything back. False when some of it couldn't be; the journal then waits for the
    /// next start.
    bool undo();

    /// What a start finds of a job that was cut short.
    struct Settled {
        std::string job;   ///< What it was for.
        bool done = false; ///< It had finished: only its second names had still to go.
        bool whole = true; ///< Everything is as before, or as after; otherwise the journal is kept.
    };
    /// Finishes, or puts back, what a job that was cut short left in `journal`. Nothing when there was none.
    static std::optional<Settled> settle(const std::string& journal);
    /// Whether a job in `journal` still can't be settled, such as one whose device isn't there: `begin` then refuses.
    static bool waits(const std::string& journal);

private:
    bool writeDown(const std::string& records);
    bool keep(const std::filesystem::path& path);

    std::string journal;
    bool open = false;
};

} // namespace common
