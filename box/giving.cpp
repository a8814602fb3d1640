#include "box/giving.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace box {
namespace {

namespace fs = std::filesystem;

class Giving {
public:
    Giving(unsigned user, unsigned group) : user(user), group(group) {}

    /// Gives `name` in `place`, and with `inner` all that it holds.
    void give(const Place& place, const std::string& name, bool inner) const {
        const auto status = place.status(name);
        if (!status && errno == ENOENT)
            return;
        if (!status)
            throw Failure("can't read " + place.path(name).string(), errno);
        if (status->elsewhere) {
            sayLeftAlone(place.path(name));
            return;
        }
        if (inner && status->folder() && (status->owner == 0 || status->owner == user)) {
            // What is opened is looked at again: the name may stand for something else by now.
            const auto folder = place.enter(name);
            if (!folder || !folder->status().same(*status))
                return;
            for (const std::string& inside : folder->names())
                give(*folder, inside, true);
            if (givable(*status))
                hand(folder->fd(), place, name);
            return;
        }
        if (!givable(*status))
            return;
        const Handle entry = place.open(name);
        struct stat now {};
        if (entry.get() < 0 || fstat(entry.get(), &now) != 0 || now.st_dev != status->device ||
            now.st_ino != status->inode)
            return;
        hand(entry.get(), place, name);
    }

    /// Gives what is open at `entry`, which is `name` in `place`, or with the empty name `place` itself.
    void hand(int entry, const Place& place, const std::string& name) const {
        if (fchownat(entry, "", user, group, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
            throw Failure("can't give " + (name.empty() ? place.path() : place.path(name)).string() +
                              " to the box's user",
                          errno);
    }

    /// Whether what `status` describes may change hands: root's own, no device node, and a folder or the one name of
    /// what it is. The count of names comes from the same look that found the name in the box.
    static bool givable(const Status& status) {
        return status.owner == 0 && !status.node() && (status.folder() || status.names == 1);
    }

    const unsigned user;
    const unsigned group;
};

void giveBelow(const Giving& giving, const Place& at, fs::path::iterator name, fs::path::iterator end, unsigned user) {
    const bool last = std::next(name) == end;
    giving.give(at, *name, last);
    if (last)
        return;
    // As at a boot, nothing below a folder of a third user's changes hands.
    const auto next = at.enter(*name);
    if (next && next->status().owner == user && !next->status().elsewhere)
        giveBelow(giving, *next, std::next(name), end, user);
}

} // namespace

void giveAll(const Place& top, unsigned user, unsigned group) {
    const Giving giving(user, group);
    for (const std::string& name : top.names())
        giving.give(top, name, true);
    if (top.status().owner == 0)
        giving.hand(top.fd(), top, "");
}

void giveWay(const Place& top, const fs::path& inside, unsigned user, unsigned group) {
    if (!inside.empty())
        giveBelow(Giving(user, group), top, inside.begin(), inside.end(), user);
}

} // namespace box
