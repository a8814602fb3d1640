// box-start [USER GROUP PARENT FD...] -- PROGRAM [ARGUMENT...]: runs PROGRAM, which is bubblewrap, with an empty
// environment, in this very process, so that whoever started it can wait for it and signal it.
//
// Root names the box's user and group, and PARENT, the process that starts this one. Then, in a mount namespace of its
// own, each FD, a descriptor that PARENT holds open, is shown at /mnt/0, /mnt/1 and so on, and the process becomes that
// user: the box's user need reach no folder on the way to one, and what is shown is the very file or folder that PARENT
// opened, whatever stands at its path by now.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "box-start: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

unsigned number(std::string_view text) {
    unsigned value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ptr != text.data() + text.size() || value == 0) {
        errno = EINVAL;
        fail(std::string(text));
    }
    return value;
}

/// A copy of the mount of what a descriptor of the parent holds, ready to be attached anywhere, and what that is.
struct Taken {
    int tree;
    struct stat status;
};

/// Takes the parent's descriptor `fd`. The copy is made while this is still in the parent's mount namespace; it
/// holds the very file or folder of the descriptor, and no path is looked up again.
Taken take(int parent, std::string_view fd) {
    const std::string what = "descriptor " + std::string(fd) + " of the process that started box-start";
    const auto own = static_cast<int>(syscall(SYS_pidfd_getfd, parent, number(fd), 0));
    Taken taken{-1, {}};
    if (own < 0 || fstat(own, &taken.status) != 0)
        fail(what);
    taken.tree = open_tree(own, "", AT_EMPTY_PATH | AT_RECURSIVE | OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
    if (taken.tree < 0)
        fail(what);
    close(own);
    return taken;
}

/// Gives `place` the kind of what was taken, and attaches the copy there.
void show(const Taken& taken, const std::string& place) {
    const int made = S_ISDIR(taken.status.st_mode) ? mkdir(place.c_str(), 0755)
                                                   : close(open(place.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    if (made != 0 || move_mount(taken.tree, "", AT_FDCWD, place.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
        fail("can't show " + place);
    close(taken.tree);
}

} // namespace

int main(int argc, char** argv) {
    int separator = 1;
    while (separator < argc && std::string_view(argv[separator]) != "--")
        ++separator;
    if (separator + 1 >= argc || (separator > 1 && separator < 4)) {
        std::fputs("usage: box-start [USER GROUP PARENT FD...] -- PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    if (separator > 1) {
        const uid_t user = number(argv[1]);
        const gid_t group = number(argv[2]);
        const auto parent = static_cast<pid_t>(number(argv[3]));
        // While PARENT is still the parent, the process that the handle stands for is that one.
        const auto handle = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
        if (handle < 0 || getppid() != parent) {
            errno = ESRCH;
            fail("process " + std::string(argv[3]) + " didn't start box-start");
        }
        std::vector<Taken> taken;
        for (int fd = 4; fd < separator; ++fd)
            taken.push_back(take(handle, argv[fd]));
        close(handle);
        // Private first: a mount in a namespace that shares the host's would be seen by the host too.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("box-start", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            fail("can't lay out /mnt");
        for (std::size_t each = 0; each < taken.size(); ++each)
            show(taken[each], "/mnt/" + std::to_string(each));
        if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 || setresuid(user, user, user) != 0)
            fail("can't become user " + std::to_string(user));
    }
    char* const empty[] = {nullptr};
    execvpe(argv[separator + 1], argv + separator + 1, empty);
    fail(argv[separator + 1]);
}
