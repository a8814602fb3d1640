// box-start [USER GROUP PARENT KEPT FD...] -- PROGRAM [ARGUMENT...]: runs PROGRAM, which is bubblewrap, with an empty
// environment, and ends only once PROGRAM and every process below it have ended, as PROGRAM ended: so the end of
// box-start is the end of the box. SIGTERM ends PROGRAM at once, and bubblewrap's processes die with it.
//
// Started by root with them (see box/start.h), it first takes each FD, a descriptor that PARENT holds open, and shows
// it at /mnt/0, /mnt/1 and so on, in a mount namespace of its own: the box's user need reach no folder on the way to
// one, and what is shown is the very file or folder that PARENT opened, whatever stands at its path by now. Then it
// starts PROGRAM as that user, with nothing of root's but what is meant for the box: in a session of its own, without
// a controlling terminal, in "/", with a session keyring of its own, the signals at their defaults, only the
// descriptors below KEPT, no supplementary group, no capability, and no limit, priority or OOM score beyond any other
// process's. It ends PROGRAM when PARENT ends. A killed box-start takes PROGRAM with it, since bubblewrap dies with its
// parent.

#include "box/start.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "box-start: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

/// A copy of the mount of what a descriptor of the parent holds, ready to be attached anywhere, and what that is.
struct Taken {
    int tree;
    struct stat status;
};

/// Takes the parent's descriptor `fd`. The copy is made while this is still in the parent's mount namespace; it
/// holds the very file or folder of the descriptor, and no path is looked up again.
Taken take(int parent, int fd) {
    const std::string what = "descriptor " + std::to_string(fd) + " of the process that started box-start";
    const auto own = static_cast<int>(syscall(SYS_pidfd_getfd, parent, fd, 0));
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

/// Takes from this process what root may have given itself beyond what every process of the system starts with: a
/// limit above that of the system's first process, a niceness below 0, a real-time scheduling or I/O class, an OOM
/// score below 0, and a file creation mask other than 022. What root set lower stays lower.
void leaveRootsResources() {
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
        rlimit own{};
        rlimit first{};
        if (getrlimit(resource, &own) != 0 ||
            prlimit(1, static_cast<__rlimit_resource>(resource), nullptr, &first) != 0)
            fail("can't read the limits");
        own.rlim_cur = std::min(own.rlim_cur, first.rlim_cur);
        own.rlim_max = std::min(own.rlim_max, first.rlim_max);
        if (setrlimit(resource, &own) != 0)
            fail("can't lower the limits");
    }
    errno = 0;
    if (getpriority(PRIO_PROCESS, 0) < 0 && errno == 0 && setpriority(PRIO_PROCESS, 0, 0) != 0)
        fail("can't lower the priority");
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    const sched_param plain{};
    if (policy != SCHED_OTHER && policy != SCHED_BATCH && policy != SCHED_IDLE &&
        sched_setscheduler(0, SCHED_OTHER, &plain) != 0)
        fail("can't leave the real-time scheduling");
    constexpr int whoProcess = 1;
    constexpr int realTimeClass = 1;
    constexpr int classShift = 13;
    const auto io = syscall(SYS_ioprio_get, whoProcess, 0);
    if (io < 0 || ((io >> classShift) == realTimeClass && syscall(SYS_ioprio_set, whoProcess, 0, 0) != 0))
        fail("can't leave the real-time I/O class");
    const std::string score = "/proc/self/oom_score_adj";
    const int scoreFd = open(score.c_str(), O_RDWR | O_CLOEXEC);
    char digits[16] = {};
    if (scoreFd < 0 || read(scoreFd, digits, sizeof digits - 1) <= 0 ||
        (std::atoi(digits) < 0 && pwrite(scoreFd, "0", 1, 0) != 1) || close(scoreFd) != 0)
        fail("can't raise the OOM score");
    umask(022);
}

/// Puts every signal back to its default, blocks none, and has this process end with box-start, `starter`.
void followTheStarter(pid_t starter) {
    sigset_t signals;
    sigemptyset(&signals);
    sigprocmask(SIG_SETMASK, &signals, nullptr);
    for (int signal = 1; signal < NSIG; ++signal)
        std::signal(signal, SIG_DFL);
    // A new user loses the signal for its parent's end, and the parent may have ended before this was set again.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail("can't end with box-start");
    if (getppid() != starter) {
        errno = ESRCH;
        fail("box-start has ended");
    }
}

/// Leaves this process nothing of root's but the mount namespace and the descriptors below `kept`, and makes it the
/// box's user. What a process keeps across `setresuid`: its session and terminal, its working folder, its descriptors,
/// its session keyring, its signals' dispositions and mask, a capability that a secure bit keeps, and what
/// `leaveRootsResources` takes.
void becomeTheBoxsUser(const box::start::Arguments& arguments, pid_t starter) {
    leaveRootsResources();
    if (setsid() < 0 || chdir("/") != 0)
        fail("can't leave root's session and folder");
    if (arguments.kept < 3 || close_range(static_cast<unsigned>(arguments.kept), ~0U, 0) != 0)
        fail("can't close root's descriptors");
    if (prctl(PR_SET_SECUREBITS, 0) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(arguments.group, arguments.group, arguments.group) != 0 ||
        setresuid(arguments.user, arguments.user, arguments.user) != 0)
        fail("can't become user " + std::to_string(arguments.user));
    // A new session keyring, the user's own: root's is still this process's, and its keys would be the box's.
    if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 && errno != ENOSYS)
        fail("can't leave root's keyring");
    followTheStarter(starter);
}

/// The process that runs PROGRAM, once there is one.
volatile sig_atomic_t program = 0;

/// Ends as the process `child` ends, with its status or by its signal, once every process below this one has ended:
/// those that lose their parent meanwhile become this one's.
[[noreturn]] void endAs(pid_t child) {
    int status = 0;
    bool waited = false;
    for (;;) {
        int each = 0;
        const pid_t ended = waitpid(-1, &each, 0);
        if (ended < 0 && errno == EINTR)
            continue;
        if (ended < 0)
            break;
        if (ended == child) {
            status = each;
            waited = true;
        }
    }
    if (!waited)
        fail("can't wait for the box");
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace

int main(int argc, char** argv) {
    int separator = 1;
    while (separator < argc && std::string_view(argv[separator]) != "--")
        ++separator;
    const std::optional<box::start::Arguments> arguments =
        box::start::parse(std::vector<std::string_view>(argv + 1, argv + separator));
    if (separator + 1 >= argc || (separator > 1 && !arguments)) {
        std::fputs("usage: box-start [USER GROUP PARENT KEPT FD...] -- PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    // Should the launcher end, so does this, and the box with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (separator > 1) {
        // While PARENT is still the parent, the process that the handle stands for is that one.
        const auto handle = static_cast<int>(syscall(SYS_pidfd_open, arguments->parent, 0));
        if (handle < 0 || getppid() != arguments->parent) {
            errno = ESRCH;
            fail("process " + std::to_string(arguments->parent) + " didn't start box-start");
        }
        std::vector<Taken> taken;
        for (const int fd : arguments->shown)
            taken.push_back(take(handle, fd));
        close(handle);
        // Private first: a mount in a namespace that shares the host's would be seen by the host too.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("box-start", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            fail("can't lay out /mnt");
        for (std::size_t each = 0; each < taken.size(); ++each)
            show(taken[each], box::start::shownAt(each));
    }
    // A process that leads a process group, as this one does, can't begin a session; and every process of the box
    // that loses its parent becomes this one's, so that this ends after the last.
    const pid_t starter = getpid();
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        fail("can't wait for the whole box");
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const pid_t child = fork();
    if (child < 0)
        fail("can't start the box");
    if (child == 0) {
        if (arguments)
            becomeTheBoxsUser(*arguments, starter);
        else
            followTheStarter(starter);
        char* const empty[] = {nullptr};
        execvpe(argv[separator + 1], argv + separator + 1, empty);
        fail(argv[separator + 1]);
    }
    close_range(3, ~0U, 0);
    program = child;
    struct sigaction end {};
    end.sa_handler = [](int) { kill(program, SIGKILL); };
    sigaction(SIGTERM, &end, nullptr);
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    endAs(child);
}
