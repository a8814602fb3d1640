// box-start [USER GROUP SOURCE...] -- PROGRAM [ARGUMENT...]: runs PROGRAM, which is bubblewrap, with an empty
// environment, in this very process, so that whoever started it can wait for it and signal it.
//
// Root names the box's user and group. Then, in a mount namespace of its own, each SOURCE is shown at /mnt/0, /mnt/1
// and so on, and the process becomes that user: the box's user need reach no folder on the way to a source. A SOURCE is
// a real path, and a link on the way to it is refused.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

/// Gives a place under /mnt the same kind as `source`, and binds the source there. A source is given by its real path,
/// so a link on the way has been planted since, and isn't followed.
void show(const char* source, const std::string& place) {
    open_how how{.flags = O_PATH | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_NO_SYMLINKS};
    const int opened = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, source, &how, sizeof how));
    struct stat status {};
    if (opened < 0 || fstat(opened, &status) != 0)
        fail(source);
    const int made = S_ISDIR(status.st_mode) ? mkdir(place.c_str(), 0755)
                                             : close(open(place.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    const std::string held = "/proc/self/fd/" + std::to_string(opened);
    if (made != 0 || mount(held.c_str(), place.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        fail(source);
    close(opened);
}

} // namespace

int main(int argc, char** argv) {
    int separator = 1;
    while (separator < argc && std::string_view(argv[separator]) != "--")
        ++separator;
    if (separator + 1 >= argc || separator == 2) {
        std::fputs("usage: box-start [USER GROUP SOURCE...] -- PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    if (separator > 1) {
        const uid_t user = number(argv[1]);
        const gid_t group = number(argv[2]);
        // Private first: a mount in a namespace that shares the host's would be seen by the host too.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("box-start", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            fail("can't lay out /mnt");
        for (int source = 3; source < separator; ++source)
            show(argv[source], "/mnt/" + std::to_string(source - 3));
        if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 || setresuid(user, user, user) != 0)
            fail("can't become user " + std::to_string(user));
    }
    char* const empty[] = {nullptr};
    execvpe(argv[separator + 1], argv + separator + 1, empty);
    fail(argv[separator + 1]);
}
