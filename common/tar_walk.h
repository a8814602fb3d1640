#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

/// Reading a tar archive's headers the way the box's tar reads them.
namespace common {

/// A member of a tar archive, where the box's tar puts it below the folder that it unpacks into.
struct TarMember {
    std::filesystem::path path; ///< Relative and plain; "." for that folder itself.
    bool folder = false;
    char type = '0';        ///< The header's type flag, '0' for a plain file.
    std::uint64_t size = 0; ///< What the header says its file holds; 0 for all that has no content.
    std::int64_t mtime = 0; ///< When it was last changed, as the header says, which tar gives what it unpacks.
};

/// Why a walk names no members.
enum class TarRefusal {
    ThroughLink,  ///< A member lies below another that is no folder: tar would write through a link it has just made.
    OtherReading, ///< A header that tar could read otherwise than the walk: see `TarWalk`.
};

/// Follows a tar archive from header to header as its bytes arrive, the way the box's tar reads it: whether it reaches
/// its end, and what its members are. Tar itself takes an archive that was cut between two files for a whole one, and
/// when it reads a file by seeking, also one that was cut inside a file. Whether each header is sound is left to tar.
///
/// What tar unpacks must be exactly what the walk names, so the walk refuses the whole archive at every header that tar
/// could read another way: a name with a NUL or a control byte in it, or with ".." left after what tar strips; more
/// than one long name or pax header for one member; a global pax header; a pax header larger than `longestExtension`,
/// or one whose records don't add up, or one with a key other than the path and the times, owners and comment that
/// change neither where a member goes nor what it is.
class TarWalk {
public:
    /// The most that a long name or a pax header may hold.
    static constexpr std::uint64_t longestExtension = 65536;

    void feed(std::string_view bytes);

    /// Whether headers, each followed by its file, have led to two empty blocks, or to one and the archive's end. Tar
    /// reads on after one alone. What comes after the end doesn't matter.
    bool isWhole() const;

    /// The members met so far, as the box's tar names them: without what it strips from the front of a name, up to
    /// the last "/../". Nothing once the walk has refused the archive: see `refusal`.
    const std::optional<std::vector<TarMember>>& members() const { return met; }
    /// Why there are no members.
    std::optional<TarRefusal> refusal() const { return refused; }

private:
    enum class Stage { FirstHeader, Headers, EndBlock, Ended, Damaged };

    Stage afterBlock();
    /// Takes the header in `block` as a member's, named by the long name or path before it, if any.
    void meet();
    void refuse(TarRefusal why);

    Stage stage = Stage::FirstHeader;
    std::string block;                   ///< As much of the next block as has arrived.
    std::uint64_t fileBytes = 0;         ///< How many bytes are still to pass before that block.
    char extension = 0;                  ///< The type of a header whose file names the next member: 'L', 'K' or 'x'.
    std::string named;                   ///< As much of that file as has passed.
    std::uint64_t namedBytes = 0;        ///< How many of the bytes still to pass belong to it.
    std::optional<std::string> longName; ///< What the last 'L' header's file gave as the next member's name.
    std::optional<std::string> paxPath;  ///< What the last 'x' header's file gave as its path.
    int extensions = 0;                  ///< How many 'L' and 'x' headers stand before the next member.
    int longLinks = 0;                   ///< How many 'K' headers do.
    std::optional<std::vector<TarMember>> met{std::vector<TarMember>()};
    std::optional<TarRefusal> refused;
    std::set<std::filesystem::path> noFolders; ///< The members met that are no folder.
};

/// The members of a tar archive in a file, plain or gzipped, as `TarWalk` gives them; nothing when the archive can't be
/// read to its end either, or when its gzip stream isn't whole.
std::optional<std::vector<TarMember>> readTarMembers(const std::string& archive);

} // namespace common
