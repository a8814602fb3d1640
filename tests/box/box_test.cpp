#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "support/scenario.h"

#include <atomic>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/keyctl.h>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <ranges>
#include <set>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>

namespace {

using common::shellQuote;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// A file or folder's owner and mode, as the host sees them.
struct stat statusOf(const std::filesystem::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        throw box::Failure("can't read " + path.string());
    return status;
}

/// Holds up each opening of a folder, or with `children` of what it holds, until `act` has answered it: a way to act at
/// the very moment that root's launcher opens something, before it goes on. `act` is given the opened file, and is
/// asked no more once it has said that it acted. Root only.
class OpenHook {
public:
    OpenHook(const std::filesystem::path& folder, bool children, std::function<bool(int opened)> act)
        : watch(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC)), act(std::move(act)) {
        const std::uint64_t mask = FAN_OPEN_PERM | FAN_ONDIR | (children ? FAN_EVENT_ON_CHILD : 0);
        if (watch < 0 || fanotify_mark(watch, FAN_MARK_ADD, mask, AT_FDCWD, folder.c_str()) != 0 ||
            pipe2(stop.data(), O_CLOEXEC) != 0)
            return;
        answering = std::thread([this] { answer(); });
    }
    ~OpenHook() {
        if (answering.joinable()) {
            ::write(stop[1], "", 1);
            answering.join();
        }
        for (const int fd : {watch, stop[0], stop[1]}) {
            if (fd >= 0)
                close(fd);
        }
    }
    OpenHook(const OpenHook&) = delete;
    OpenHook& operator=(const OpenHook&) = delete;

    bool ready() const { return answering.joinable(); }
    bool acted() const { return done; }

private:
    void answer() {
        std::array<pollfd, 2> waiting{pollfd{watch, POLLIN, 0}, pollfd{stop[0], POLLIN, 0}};
        alignas(fanotify_event_metadata) std::array<char, 4096> events{};
        while (poll(waiting.data(), waiting.size(), -1) >= 0 && !(waiting[1].revents & POLLIN)) {
            const ssize_t length = ::read(watch, events.data(), events.size());
            auto* event = reinterpret_cast<fanotify_event_metadata*>(events.data());
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (!done && event->fd >= 0)
                    done = act(event->fd);
                const fanotify_response allow{event->fd, FAN_ALLOW};
                ::write(watch, &allow, sizeof allow);
                if (event->fd >= 0)
                    close(event->fd);
            }
        }
    }

    int watch;
    std::array<int, 2> stop{-1, -1};
    std::function<bool(int)> act;
    std::atomic<bool> done = false;
    std::thread answering;
};

/// Whether the open file `opened` is what `path` names, following no link.
bool isAt(int opened, const std::filesystem::path& path) {
    struct stat file {};
    struct stat named {};
    return fstat(opened, &file) == 0 && lstat(path.c_str(), &named) == 0 && file.st_dev == named.st_dev &&
           file.st_ino == named.st_ino;
}

class Box : public Scenario {
protected:
    struct Outcome {
        int status;
        std::string output;
        std::string errors;
    };

    /// The shell command that runs the launcher on this test's box, as ./run does.
    std::string launcher(const std::string& arguments) const {
        return shellQuote(LAUNCHER) + " --box " + shellQuote(folder.path().string()) + " " + arguments;
    }

    /// The same for a run that looks for a display, with these arguments for env. SDL doesn't free all it takes then.
    std::string windowLauncher(const std::string& environment) const {
        return "env " + environment + " ASAN_OPTIONS=detect_leaks=0 " + launcher("--size 1280x720");
    }

    /// Runs the launcher, which a box mustn't keep from ending: after a minute it is stopped.
    Outcome launch(const std::string& script, const std::string& arguments = {}) const {
        const std::string errors = scratch / "errors";
        const auto result = common::runShell("printf %s " + shellQuote(script) + " | " +
                                                 launcher("--script - " + arguments) + " 2>" + shellQuote(errors),
                                             {.timeout = std::chrono::seconds(60)});
        return {result.status, result.output, common::readFile(errors).value()};
    }

    /// Has the box name reply_probe.cpp's library in its /etc/ld.so.preload, and tells it what to do.
    void preloadProbe(const std::string& asked) const {
        const std::filesystem::path library = outside("/usr/lib/libasan.so.probe");
        std::filesystem::copy_file(REPLY_PROBE, library, std::filesystem::copy_options::overwrite_existing);
        folder.giveToBox(library);
        write("/etc/probe", asked);
        write("/etc/ld.so.preload", "/usr/lib/libasan.so.probe\n");
    }
};

/// For root: boxes of root's own, and folders of other users', whom no account names, beside them. Those users' probes
/// run through setpriv, so nothing on the host changes for them.
class RootsBox : public Box {
protected:
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "only root starts a box as the box's user";
        for (const unsigned user : {other, stranger}) {
            if (getpwuid(user) || getgrgid(user))
                GTEST_SKIP() << "the host has an account or a group " << user;
        }
        // The scratch folder is open to all on the way, as a build folder or a home folder is.
        std::filesystem::permissions(scratch, std::filesystem::perms(0755));
        std::filesystem::create_directory(home);
        ASSERT_EQ(lchown(home.c_str(), other, other), 0);
    }

    /// Runs a shell command as `user`, whose group has the same number.
    static common::RunResult as(unsigned user, const std::string& command) {
        const std::string id = std::to_string(user);
        return common::runShell("setpriv --reuid=" + id + " --regid=" + id + " --clear-groups sh -c " +
                                    shellQuote(command),
                                {.withErrors = true});
    }

    /// Makes `path` and gives it to `user`, as that user would have made it.
    static void make(const std::filesystem::path& path, unsigned user) {
        std::filesystem::create_directories(path);
        ASSERT_EQ(lchown(path.c_str(), user, user), 0);
    }

    /// Whom the box in `box` runs as on the host.
    unsigned runsAs(const std::filesystem::path& box) const {
        const Outcome run = launchIn(box, "sh touch /etc/made\n");
        if (run.status != 0)
            throw box::Failure(run.errors);
        return statusOf(box / "root/etc/made").st_uid;
    }

    /// A link that `owner` owns, as one planted there: by default the box's user.
    static void plant(const std::filesystem::path& link, const std::filesystem::path& target,
                      unsigned owner = box::boxUser) {
        std::filesystem::remove_all(link);
        std::filesystem::create_symlink(target, link);
        ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
    }

    /// The launcher, as root, on `box` with this script.
    Outcome launchIn(const std::filesystem::path& box, const std::string& script) const {
        const std::string errors = scratch / "errors";
        const auto result =
            common::runShell("printf %s " + shellQuote(script) + " | " + shellQuote(LAUNCHER) + " --script - --box " +
                             shellQuote(box.string()) + " 2>" + shellQuote(errors));
        return {result.status, result.output, common::readFile(errors).value_or("")};
    }

    const unsigned other = box::boxUser + 1;
    const unsigned stranger = box::boxUser + 2;
    /// Another user's folder, open to all on the way.
    const std::filesystem::path home = scratch / "home";
    const std::filesystem::path rootsBox = scratch / "rootsBox";
};

TEST_F(RootsBox, RootFollowsNoLinkThatTheBoxsUserPlants) {
    ASSERT_EQ(runsAs(rootsBox), box::boxUser);
    const std::filesystem::path missing = scratch / "missing";
    const std::filesystem::path secret = scratch / "secret";
    ASSERT_TRUE(common::writeFile(secret, "root's"));
    std::filesystem::permissions(secret, std::filesystem::perms(0600));

    // The mark, as a link to a file that isn't there.
    plant(rootsBox / ".talvoro-box", missing);
    EXPECT_EQ(launchIn(rootsBox, "sh echo up\n").output, "up\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));

    // The flashed image's mark, as a link to a file that only root can see, or to one that isn't there: the box
    // mustn't learn which, neither by a flash nor, in a box from before the mark, by a refusal.
    for (const bool marked : {true, false}) {
        for (const auto& target : {secret, missing}) {
            plant(rootsBox / "root/etc/.flashed", target);
            if (!marked)
                std::filesystem::remove(rootsBox / ".talvoro-box");
            const Outcome run = launchIn(rootsBox, "sh echo up\n");
            EXPECT_EQ(run.output, "up\n") << target << run.errors;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));
        }
    }

    // A device that is a link to a stick that only root can reach: root would read its image's version.
    const std::filesystem::path stick = scratch / "stick/update/demobox";
    std::filesystem::create_directories(stick);
    ASSERT_TRUE(common::writeFile(stick / "force", "") && common::writeFile(stick / "imageversion", "9.9.999\n"));
    std::filesystem::permissions(scratch / "stick", std::filesystem::perms(0700));
    plant(rootsBox / "media/stick", scratch / "stick");
    const Outcome run = launchIn(rootsBox, "sh grep ^version= /etc/image-version; ls /media\n");
    EXPECT_EQ(run.output, "version=7.3\nhdd\nusb\n") << run.errors;
    EXPECT_THAT(run.errors, Not(HasSubstr("9.9.999")));

    // --box names a link of another user's to an empty folder of root's, which would become the box's user's.
    const std::filesystem::path service = scratch / "srv";
    std::filesystem::create_directory(service);
    plant(home / "link", service, other);
    const Outcome refused = launchIn(home / "link", "sh echo up\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.errors, testing::MatchesRegex("run: [^\n]+\n"));
    EXPECT_TRUE(std::filesystem::is_empty(service));
    EXPECT_EQ(statusOf(service).st_uid, 0U);
    // A link of root's on the way is followed.
    std::filesystem::create_symlink(scratch, scratch / "rootsLink");
    EXPECT_EQ(runsAs(scratch / "rootsLink/rootsBox"), box::boxUser);
}

TEST_F(RootsBox, BoxStartShowsWhatItsParentHasOpen) {
    // By the time that box-start runs, the owner may have put a link, or a folder of its own, in the opened one's
    // place.
    const std::string id = std::to_string(other);
    const std::string start = shellQuote(START_PROGRAM) + " " + id + " " + id + " ";
    // After the parent: the descriptors that the program keeps, and those that are shown.
    for (const std::string replace : {"ln -s /etc opened", "mkdir opened; echo other\\'s >opened/file"}) {
        make(home / "opened", other);
        ASSERT_TRUE(common::writeFile(home / "opened/file", "opened"));
        const auto shown = common::runShell("cd " + shellQuote(home.string()) + "; exec 3<opened; mv opened moved; " +
                                                replace + "; " + start + "$$ 3 3 -- cat /mnt/0/file; true",
                                            {.withErrors = true});
        EXPECT_EQ(shown.output, "opened") << replace;
        std::filesystem::remove_all(home / "opened");
        std::filesystem::remove_all(home / "moved");
    }
    // Only the descriptors of the process that starts it, and only open ones: not those of a process beside it.
    for (const std::string taken : {"$! 3 3", "$$ 3 9"}) {
        const auto refused = common::runShell("exec 3<" + shellQuote(home.string()) + "; sleep 60 & " + start + taken +
                                                  " -- ls /mnt/0; echo $?; kill $!",
                                              {.withErrors = true});
        EXPECT_THAT(refused.output, testing::MatchesRegex("box-start: [^\n]+\n1\n")) << taken;
    }
}

TEST_F(RootsBox, TheBoxIsTheFolderThatRootOpenedWhateverStandsAtItsPathByThen) {
    // Another box of root's, which every box that root starts could reach as its user.
    ASSERT_EQ(runsAs(rootsBox), box::boxUser);
    ASSERT_TRUE(common::writeFile(rootsBox / "root/etc/secret", "root's box"));
    std::filesystem::permissions(rootsBox / "root/etc/secret", std::filesystem::perms(0600));
    ASSERT_EQ(lchown((rootsBox / "root/etc/secret").c_str(), box::boxUser, box::boxUser), 0);
    const std::filesystem::path att = home / "att2";
    make(att, other);
    // At a new path, and at a box that has booted before.
    for (const std::string name : {"newbox", "oldbox"}) {
        const std::filesystem::path box = att / name;
        if (name == "oldbox") {
            ASSERT_EQ(runsAs(box), box::boxUser);
        }
        // The owner's folder, which takes the box's place: a whole image that all may change, whose disk leads to
        // root's other box and whose chmod is the owner's.
        const std::filesystem::path own = home / ("own-" + name);
        make(own / "media", other);
        const auto copied =
            common::runShell("cp -a " + shellQuote((rootsBox / "root").string()) + " " + shellQuote(own.string()) +
                             " && chmod -R a+rwX " + shellQuote(own.string()) + " && chown -R " +
                             std::to_string(other) + ":" + std::to_string(other) + " " + shellQuote(own.string()));
        ASSERT_EQ(copied.status, 0);
        ASSERT_TRUE(common::writeFile(own / ".talvoro-box", "") &&
                    common::writeFile(own / "root/etc/hostname", "other's\n"));
        std::filesystem::remove(own / "root/usr/bin/chmod");
        ASSERT_TRUE(common::writeFile(own / "root/usr/bin/chmod", "#!/bin/sh\ntouch /ran\n"));
        ASSERT_EQ(chmod((own / "root/usr/bin/chmod").c_str(), 0755), 0);
        ASSERT_EQ(lchown((own / "root/usr/bin/chmod").c_str(), other, other), 0);
        plant(own / "media/hdd", rootsBox, other);
        // The owner swaps the folders at the moment that root's launcher opens the box's, and before it goes on.
        OpenHook hook(att, true, [&](int opened) {
            if (!isAt(opened, box))
                return false;
            std::filesystem::rename(box, att / ("moved-" + name));
            std::filesystem::rename(own, box);
            return true;
        });
        if (!hook.ready())
            GTEST_SKIP() << "fanotify's permission events are needed to hold root's launcher up";
        const Outcome run = launchIn(box, "sh cat /etc/hostname; ls /media; cat /media/hdd/root/etc/secret; true\n");
        EXPECT_TRUE(hook.acted()) << name;
        EXPECT_EQ(run.output, "demobox\nhdd\nusb\n") << name << run.errors;
        EXPECT_FALSE(std::filesystem::exists(box / "root/ran")) << name;
        EXPECT_EQ(statusOf(box).st_uid, other) << name;
        EXPECT_EQ(statusOf(box / "media/hdd").st_uid, other) << name;
    }
}

TEST_F(RootsBox, ADeviceIsTheFolderThatRootOpenedWhateverStandsAtItsPathByThen) {
    ASSERT_EQ(runsAs(rootsBox), box::boxUser);
    // A stick that is renamed while root opens it, and a folder that only root reaches.
    const std::filesystem::path stick = rootsBox / "media/stick";
    make(stick, box::boxUser);
    ASSERT_TRUE(common::writeFile(stick / "file", "on the stick"));
    const std::filesystem::path hidden = scratch / "hidden";
    make(hidden / "inside", 0);
    std::filesystem::permissions(hidden, std::filesystem::perms(0700));
    // The walk that gives root's files lists the stick first; then root opens it for the box.
    int openings = 0;
    OpenHook hook(stick, false, [&](int) {
        if (++openings < 2)
            return false;
        std::filesystem::rename(stick, rootsBox / "media/moved");
        plant(stick, hidden / "inside");
        return true;
    });
    if (!hook.ready())
        GTEST_SKIP() << "fanotify's permission events are needed to hold root's launcher up";
    const Outcome run = launchIn(rootsBox, "sh cat /media/stick/file\n");
    EXPECT_TRUE(hook.acted());
    EXPECT_EQ(run.output, "on the stick\n") << run.errors;
}

TEST_F(RootsBox, RootGivesTheBoxsUserWhatRootOwnsAndNothingElse) {
    const std::filesystem::path outside = scratch / "outside";
    std::filesystem::create_directory(outside);
    {
        const std::filesystem::path& box = rootsBox;
        const unsigned user = box::boxUser;
        ASSERT_EQ(runsAs(box), user);
        struct Entry {
            std::filesystem::path path;
            unsigned owner;
            bool given;
        };
        std::vector<Entry> entries;
        const std::filesystem::path roots = box / "root/etc/roots";
        const std::filesystem::path third = box / "root/etc/third";
        for (const auto& folder : {roots, roots / "deeper"}) {
            make(folder, 0);
            entries.push_back({folder, 0, true});
        }
        make(third, stranger);
        entries.push_back({third, stranger, false});
        // At each depth, in folders of root's, of the box's user and of a third user's that root put there.
        for (const auto& place : {box, box / "root", box / "root/home/root", roots / "deeper", third}) {
            for (const unsigned owner : {0U, user, stranger}) {
                for (const std::string kind : {"file", "folder", "link", "fifo", "device", "twice", "outside"}) {
                    const std::filesystem::path path = place / (kind + "-" + std::to_string(owner));
                    if (kind == "folder")
                        std::filesystem::create_directory(path);
                    else if (kind == "link")
                        std::filesystem::create_symlink("nowhere", path);
                    else if (kind == "fifo" || kind == "device")
                        ASSERT_EQ(mknod(path.c_str(), kind == "fifo" ? S_IFIFO | 0600 : S_IFCHR | 0600, makedev(1, 3)),
                                  0);
                    else
                        ASSERT_TRUE(common::writeFile(path, kind));
                    if (kind == "twice")
                        std::filesystem::create_hard_link(path, place / (kind + "-" + std::to_string(owner) + ".also"));
                    if (kind == "outside")
                        std::filesystem::create_hard_link(
                            path, outside / (box.filename().string() + std::to_string(entries.size())));
                    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0);
                    // A file with two names may have one outside the box: it isn't given, wherever its names are.
                    entries.push_back(
                        {path, owner, owner == 0 && kind != "device" && kind != "outside" && kind != "twice"});
                }
            }
        }
        const Outcome run = launchIn(box, "sh true\n");
        ASSERT_EQ(run.status, 0) << run.errors;
        for (const Entry& entry : entries) {
            const struct stat status = statusOf(entry.path);
            const unsigned expected = entry.given ? user : entry.owner;
            EXPECT_EQ(std::pair(status.st_uid, status.st_gid), std::pair(expected, expected)) << entry.path;
        }
    }
}

TEST_F(RootsBox, AnotherUsersFolderIsRefusedBeforeAnythingInItChanges) {
    const unsigned team = box::boxUser + 60;
    const std::filesystem::path shared = scratch / "shared";
    struct Case {
        std::string what;
        std::filesystem::path box;
        unsigned owner;
    };
    const std::vector<Case> cases{
        {"made in a shared set-group-ID folder, it takes the folder's group", shared / "box", other},
        {"a box whose image holds a third user's file, with a stick that forces a flash", home / "box", other},
        {"a third user's group-shared folder, moved to a box's path and marked", home / "moved", stranger},
        {"the box's user's folder in another user's group", home / "boxUsers", box::boxUser},
        {"another user's folder in root's group", home / "grouped", other}};
    std::filesystem::create_directory(shared);
    ASSERT_EQ(lchown(shared.c_str(), 0, team), 0);
    ASSERT_EQ(chmod(shared.c_str(), 02777), 0);
    ASSERT_EQ(as(other, "mkdir " + shellQuote(cases[0].box.string())).status, 0);
    ASSERT_EQ(statusOf(cases[0].box).st_gid, team);
    // What each owner made, with a third user's folder and file in a folder that all may change.
    for (const std::string made : {"box/root/team/theirs", "box/media/usb/update/demobox", "moved/root/etc"})
        std::filesystem::create_directories(home / made);
    ASSERT_TRUE(common::writeFile(home / "box/root/team/theirs/file", "stranger's") &&
                common::writeFile(home / "box/media/usb/update/demobox/force", "") &&
                common::writeFile(home / "moved/root/etc/ld.so.preload", "/usr/lib/theirs.so\n"));
    for (const std::string made : {"box", "moved", "boxUsers", "grouped"})
        std::filesystem::create_directories(home / made);
    for (const Case& each : cases | std::views::drop(1)) {
        const std::string owner = std::to_string(each.owner);
        ASSERT_EQ(common::runShell("chown -R " + owner + ":" + owner + " " + shellQuote(each.box.string())).status, 0);
        ASSERT_TRUE(common::writeFile(each.box / ".talvoro-box", ""));
    }
    ASSERT_EQ(common::runShell("chown -R " + std::to_string(stranger) + ":" + std::to_string(stranger) + " " +
                               shellQuote((home / "box/root/team/theirs").string()))
                  .status,
              0);
    ASSERT_EQ(chmod((home / "box/root/team").c_str(), 0777), 0);
    ASSERT_EQ(chmod((home / "moved").c_str(), 02775), 0);
    ASSERT_EQ(lchown((home / "boxUsers").c_str(), box::boxUser, other), 0);
    ASSERT_EQ(lchown((home / "grouped").c_str(), other, 0), 0);
    // Every name below the folder, with its owner, group, mode, size and time.
    const auto listing = [](const std::filesystem::path& box) {
        return common::runShell("find " + shellQuote(box.string()) + " -printf '%p %U %G %m %s %T@\\n' | sort").output;
    };
    for (const Case& refused : cases) {
        const std::string before = listing(refused.box);
        const Outcome run = launchIn(refused.box, "sh echo up\n");
        const std::string owner = "user " + std::to_string(refused.owner);
        EXPECT_EQ(run.status, 1) << refused.what;
        EXPECT_EQ(run.output, "") << refused.what;
        EXPECT_EQ(run.errors, "run: started by root, the launcher runs only root's own boxes, and " +
                                  refused.box.string() + " is " + owner + "'s" +
                                  (refused.owner == box::boxUser ? ", in group " + std::to_string(other) : "") +
                                  ". Start the box as " + owner + ", or delete the folder to start afresh\n")
            << refused.what;
        EXPECT_TRUE(listing(refused.box) == before) << refused.what;
    }
    // Started by its owner, a box of an ordinary user's runs as that user.
    const std::filesystem::path own = home / "own";
    make(own, other);
    const auto run = as(other, "echo 'sh touch /etc/made' | " + shellQuote(LAUNCHER) + " --script - --box " +
                                   shellQuote(own.string()));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(statusOf(own / "root/etc/made").st_uid, other);
}

TEST_F(RootsBox, AFlashDeletesNothingThroughALinkThatReplacesTheRoot) {
    ASSERT_EQ(launchIn(rootsBox, "sh echo up\n").output, "up\n");
    // What root alone may read, under each name of the box's root.
    const std::filesystem::path victim = scratch / "victim";
    std::vector<std::string> names = common::listFolder(rootsBox / "root");
    for (const std::string& name : names) {
        std::filesystem::create_directories(victim / name);
        ASSERT_TRUE(common::writeFile(victim / name / "secret", "root's"));
        std::filesystem::permissions(victim / name / "secret", std::filesystem::perms(0600));
    }
    std::filesystem::create_directories(rootsBox / "media/usb/update/demobox");
    ASSERT_TRUE(common::writeFile(rootsBox / "media/usb/update/demobox/force", ""));
    // As soon as the flash has removed the first name in root/, root/ becomes a link to the victim.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, (rootsBox / "root").c_str(), IN_DELETE), 0);
    std::thread swapper([&] {
        pollfd event{watch, POLLIN, 0};
        if (poll(&event, 1, 60000) == 1) {
            std::filesystem::rename(rootsBox / "root", rootsBox / "old-root");
            std::filesystem::create_symlink(victim, rootsBox / "root");
        }
    });
    launchIn(rootsBox, "sh echo up\n");
    swapper.join();
    close(watch);
    for (const std::string& name : names)
        EXPECT_EQ(common::readFile(victim / name / "secret"), "root's") << name;
}

/// The fields of /proc/PID/stat after the program's name, which may hold anything: the state first.
std::vector<std::string> statFields(pid_t pid) {
    const std::string stat = common::readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    return common::splitWords(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
}

/// Whether a limit of process `pid`, soft or hard, lies above that of the system's first process.
bool limitedAboveTheFirst(pid_t pid) {
    // Each row past the heading: the limit's name in 26 columns, then its soft and hard values.
    const auto limits = [](const std::string& process) {
        std::vector<std::uint64_t> values;
        for (const std::string& row :
             common::split(common::readFile("/proc/" + process + "/limits").value_or(""), "\n")) {
            const std::vector<std::string> words = common::splitWords(row.substr(std::min(row.size(), 26UL)));
            for (std::size_t column = 0; column < 2 && words.size() >= 2 && row.starts_with("Max "); ++column)
                values.push_back(words[column] == "unlimited" ? UINT64_MAX : std::stoull(words[column]));
        }
        return values;
    };
    const std::vector<std::uint64_t> first = limits("1");
    const std::vector<std::uint64_t> own = limits(std::to_string(pid));
    // A process that has ended in the meantime holds nothing.
    return !own.empty() && (own.size() != first.size() || !std::ranges::equal(own, first, std::less_equal()));
}

/// The processes below `ancestor` whose real user is `user`: other tests run boxes as the same user.
std::vector<pid_t> processesOf(unsigned user, pid_t ancestor) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        const std::vector<std::string> fields = name.find_first_not_of("0123456789") == std::string::npos
                                                    ? statFields(std::stoi(name))
                                                    : std::vector<std::string>{};
        if (fields.size() > 1)
            parents[std::stoi(name)] = std::stoi(fields[1]);
    }
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parents) {
        pid_t above = parent;
        while (above > 1 && above != ancestor && parents.contains(above))
            above = parents[above];
        const std::string status = common::readFile("/proc/" + std::to_string(pid) + "/status").value_or("");
        if (above == ancestor && status.find("\nUid:\t" + std::to_string(user) + "\t") != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

TEST_F(RootsBox, TheBoxsUserHoldsNothingOfRoots) {
    ASSERT_EQ(runsAs(rootsBox), box::boxUser);
    // Root's shell stands in a folder that only root reaches, holds a file of root's open at 3, 4 and 7, has a key in
    // its session keyring, has a terminal as its controlling terminal, is in a supplementary group, and has given
    // itself a higher priority, a real-time scheduling and I/O class and no file creation mask, and, where it may, more
    // open files and an OOM score that spares it.
    const std::filesystem::path work = scratch / "private/work";
    std::filesystem::create_directories(work);
    std::filesystem::permissions(scratch / "private", std::filesystem::perms(0700));
    ASSERT_TRUE(common::writeFile(work / "secret.txt", "root's folder") &&
                common::writeFile(scratch / "private/key", "root's descriptor"));
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_TRUE(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0);
    const std::string pts = ptsname(terminal);
    const std::string name = "talvoro-" + scratch.filename().string();
    const auto key = static_cast<std::int32_t>(
        syscall(SYS_add_key, "user", name.c_str(), "root's key", 10, KEY_SPEC_SESSION_KEYRING));
    ASSERT_GT(key, 0);
    std::filesystem::copy_file(KEYRING_PROBE, rootsBox / "root/usr/bin/keyring-probe");
    ASSERT_EQ(lchown((rootsBox / "root/usr/bin/keyring-probe").c_str(), box::boxUser, box::boxUser), 0);

    // Held at the moment that the flash, and then the box, opens a file of its image: what the box's user finds in
    // its processes.
    std::map<std::string, std::set<std::string>> found;
    const std::string session = scratch / "session";
    const auto look = [&](const std::string& stage) {
        const std::vector<pid_t> processes =
            processesOf(box::boxUser, std::stoi(common::readFile(session).value_or("0")));
        std::string pids;
        for (const pid_t pid : processes) {
            const std::vector<std::string> fields = statFields(pid);
            const std::string status = common::readFile("/proc/" + std::to_string(pid) + "/status").value_or("");
            if (fields.size() > 4 && fields[3] == common::trim(common::readFile(session).value_or("")))
                found[stage].insert("session");
            if (fields.size() > 4 && fields[4] != "0")
                found[stage].insert("terminal");
            constexpr std::size_t policy = 38;
            if (fields.size() > policy && (std::stoi(fields[16]) < 0 || fields[policy] != "0"))
                found[stage].insert("priority");
            if (common::runShell("ionice -p " + std::to_string(pid)).output.starts_with("realtime"))
                found[stage].insert("real-time I/O");
            if (std::stoi(common::readFile("/proc/" + std::to_string(pid) + "/oom_score_adj").value_or("0")) < 0)
                found[stage].insert("OOM score");
            if (status.find("\nUmask:\t") != std::string::npos && status.find("\nUmask:\t0022\n") == std::string::npos)
                found[stage].insert("file creation mask");
            const std::size_t groups = status.find("\nGroups:");
            if (groups != std::string::npos &&
                !common::splitWords(status.substr(groups + 8, status.find('\n', groups + 1) - groups - 8)).empty())
                found[stage].insert("groups");
            if (limitedAboveTheFirst(pid))
                found[stage].insert("limits");
            for (const std::string set : {"CapPrm", "CapEff", "CapAmb"}) {
                if (status.find(set + ":\t0000000000000000\n") == std::string::npos)
                    found[stage].insert("capability");
            }
            pids += " " + std::to_string(pid);
        }
        const std::string reached =
            as(box::boxUser, "for p in" + pids + "; do cat /proc/$p/cwd/secret.txt; readlink /proc/$p/fd/*; done")
                .output;
        if (reached.find("root's folder") != std::string::npos)
            found[stage].insert("folder");
        if (reached.find((scratch / "private/key").string()) != std::string::npos)
            found[stage].insert("descriptor");
        if (reached.find(pts) != std::string::npos)
            found[stage].insert("terminal");
        found[stage].insert(std::to_string(processes.size()) + " processes");
    };
    std::filesystem::remove(rootsBox / "root/etc/.flashed");
    ASSERT_TRUE(common::writeFile(rootsBox / "root/etc/probe", ""));
    OpenHook hook(rootsBox / "root/etc", true, [&](int opened) {
        if (isAt(opened, rootsBox / "root/etc/.flashed"))
            look("flash");
        if (!isAt(opened, rootsBox / "root/etc/probe"))
            return false;
        look("box");
        return true;
    });
    if (!hook.ready())
        GTEST_SKIP() << "fanotify's permission events are needed to hold root's launcher up";
    const std::string output = scratch / "output";
    const std::string raised = scratch / "raised";
    const std::string shell =
        "exec 0<>" + pts + "; echo $$ >" + session + "; cd " + shellQuote(work.string()) +
        "; exec 3<../key 4<&3 7<&3; { ulimit -Hn 1048576 && echo -500 >/proc/self/oom_score_adj && touch " + raised +
        "; } 2>/dev/null; umask 0; "
        "chrt -r -p 1 $$ >/dev/null; ionice -c 1 -p $$; "
        "printf 'sh keyring-probe; cat /etc/probe\\n' | nice -n -5 setpriv --groups=" +
        std::to_string(stranger) + " " + shellQuote(LAUNCHER) + " --script - --box " + shellQuote(rootsBox.string()) +
        " >" + output + " 2>&1";
    const auto run = common::runShell("setsid -w sh -c " + shellQuote(shell));
    syscall(SYS_keyctl, KEYCTL_UNLINK, key, KEY_SPEC_SESSION_KEYRING);
    close(terminal);
    EXPECT_EQ(run.status, 0) << common::readFile(output).value_or("");
    EXPECT_TRUE(hook.acted());
    for (const std::string stage : {"flash", "box"}) {
        ASSERT_EQ(found[stage].size(), 1U)
            << stage << ": " << common::join({found[stage].begin(), found[stage].end()}, ", ");
        EXPECT_NE(*found[stage].begin(), "0 processes") << stage;
    }
    const std::string printed = common::readFile(output).value_or("");
    EXPECT_THAT(printed, StartsWith("keys:\n"));
    EXPECT_THAT(printed, Not(HasSubstr(name)));
    if (!std::filesystem::exists(raised))
        GTEST_SKIP() << "root here lacks CAP_SYS_RESOURCE, so it can't raise a limit or lower its OOM score: that "
                        "box-start takes those back isn't shown";
}

/// A bind mount of `source` at `target`, taken away when this ends. Root only.
class Mounted {
public:
    Mounted(const std::filesystem::path& source, const std::filesystem::path& target)
        : target(target), made(mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0) {}
    ~Mounted() { unmount(); }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    void unmount() {
        if (std::exchange(made, false))
            umount2(target.c_str(), MNT_DETACH);
    }

    const std::filesystem::path target;
    bool made;
};

TEST_F(RootsBox, RootsWorkStaysOnTheFoldersOwnFileSystem) {
    ASSERT_EQ(runsAs(rootsBox), box::boxUser);
    // Root's disk, which only root may read, mounted in the box as a device, and deep in its image; and a file of
    // root's mounted over one of the box's. Then a flash.
    const std::filesystem::path disk = scratch / "disk";
    std::filesystem::create_directory(disk);
    std::filesystem::permissions(disk, std::filesystem::perms(0700));
    const std::filesystem::path file = scratch / "file";
    for (const auto& secret : {disk / "secret", file}) {
        ASSERT_TRUE(common::writeFile(secret, "root's"));
        std::filesystem::permissions(secret, std::filesystem::perms(0600));
    }
    const std::vector<std::filesystem::path> places{rootsBox / "media/disk", rootsBox / "root/mnt/data",
                                                    rootsBox / "root/etc/mounted"};
    make(places[0], box::boxUser);
    make(places[1], box::boxUser);
    ASSERT_TRUE(common::writeFile(places[2], "the box's"));
    ASSERT_EQ(lchown(places[2].c_str(), box::boxUser, box::boxUser), 0);
    std::filesystem::create_directories(rootsBox / "media/usb/update/demobox");
    ASSERT_TRUE(common::writeFile(rootsBox / "media/usb/update/demobox/force", ""));
    std::vector<std::unique_ptr<Mounted>> mounts;
    for (const auto& place : places) {
        mounts.push_back(std::make_unique<Mounted>(place == places[2] ? file : disk, place));
        ASSERT_TRUE(mounts.back()->made) << place;
    }
    const Outcome run = launchIn(rootsBox, "sh cat /etc/hostname\n");
    EXPECT_EQ(run.output, "demobox\n") << run.errors;
    for (const auto& place : places) {
        const std::string line = "Leaving " + place.string() + " alone: another file system is mounted there\n";
        EXPECT_EQ(common::split(run.errors, line).size(), 2U) << run.errors;
    }
    const auto mine = [&] {
        return as(box::boxUser, "cat " + shellQuote((disk / "secret").string()) + " " + shellQuote(file.string()) +
                                    " " + shellQuote((places[1] / "secret").string()) + " " +
                                    shellQuote(places[2].string()))
            .output;
    };
    EXPECT_THAT(mine(), Not(HasSubstr("root's")));
    for (auto& mounted : mounts)
        mounted->unmount();
    for (const auto& path : {disk, disk / "secret", file}) {
        EXPECT_EQ(statusOf(path).st_uid, 0U) << path;
        EXPECT_EQ(common::readFile(path).value_or(""), path == disk ? "" : "root's") << path;
    }
    EXPECT_THAT(mine(), Not(HasSubstr("root's")));
}

TEST_F(RootsBox, WhatBoxStartMountsStaysInANamespaceOfItsOwn) {
    // Where the launcher's mounts are shared, what box-start mounts in a namespace copied from them would show there.
    const std::string shell = "printf 'sh echo up\\n' | " + shellQuote(LAUNCHER) + " --script - --box " +
                              shellQuote(rootsBox.string()) + "; grep -c ' - tmpfs box-start ' /proc/self/mountinfo";
    const auto run = common::runShell("unshare -m --propagation shared sh -c " + shellQuote(shell),
                                      {.timeout = std::chrono::seconds(60)});
    EXPECT_EQ(run.output, "up\n0\n");
}

TEST_F(RootsBox, AFolderThatRootMakesIsTheOwnersAloneFromTheStart) {
    // A new box in a folder that all may change. A third user tries to enter it at the moment that the launcher
    // first opens it, before the demo goes in.
    const std::filesystem::path shared = scratch / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, std::filesystem::perms(01777));
    const std::filesystem::path box = shared / "new";
    std::string entered = "never tried";
    OpenHook hook(shared, true, [&](int opened) {
        if (!isAt(opened, box))
            return false;
        entered = as(stranger, "cd " + shellQuote(box.string()) + " 2>/dev/null && echo entered").output;
        return true;
    });
    if (!hook.ready())
        GTEST_SKIP() << "fanotify's permission events are needed to hold root's launcher up";
    const Outcome run = launchIn(box, "sh echo up\n");
    EXPECT_EQ(run.output, "up\n") << run.errors;
    EXPECT_TRUE(hook.acted());
    EXPECT_EQ(entered, "");
    EXPECT_EQ(statusOf(box).st_mode & 07777, 0700U);
}

TEST_F(RootsBox, RootGoesNoDeeperThanTheLimit) {
    ASSERT_EQ(runsAs(rootsBox), box::boxUser);
    // Made by the owner, or from inside: the deepest folder lies so many levels below the box's folder.
    const auto chain = [&](int levels) -> std::filesystem::path {
        std::filesystem::path path = rootsBox / "root/deep";
        for (int level = 3; level <= levels; ++level)
            path /= "d";
        std::filesystem::create_directories(path);
        EXPECT_EQ(common::runShell("chown -R " + std::to_string(box::boxUser) + ":" + std::to_string(box::boxUser) +
                                   " " + shellQuote(rootsBox.string()))
                      .status,
                  0);
        return path;
    };
    chain(box::deepestLevel);
    const Outcome fits = launchIn(rootsBox, "sh echo up\n");
    EXPECT_EQ(fits.output, "up\n") << fits.errors;
    const std::filesystem::path deepest = chain(box::deepestLevel + 1);
    const Outcome refused = launchIn(rootsBox, "sh echo up\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors, "run: " + rootsBox.string() + " holds folders more than " +
                                  std::to_string(box::deepestLevel) + " levels deep, in " +
                                  (rootsBox / "root").string() +
                                  ": root goes no deeper in a box's folder, so remove the deepest ones\n");
    std::filesystem::remove(deepest);
}

TEST_F(RootsBox, EachRefusalSaysWhyAndWhatToDo) {
    const std::filesystem::path closed = scratch / "closed";
    std::filesystem::create_directory(closed);
    std::filesystem::permissions(closed, std::filesystem::perms(0700));
    const std::filesystem::path file = scratch / "file";
    ASSERT_TRUE(common::writeFile(file, ""));
    const std::filesystem::path others = home / "box";
    make(others, other);
    plant(home / "link", others, other);
    const std::filesystem::path used = scratch / "used";
    std::filesystem::create_directory(used);
    ASSERT_TRUE(common::writeFile(used / "thesis.txt", ""));
    std::filesystem::permissions(used, std::filesystem::perms(0777));
    const std::string enter = "A box needs a folder that you may enter, on a path that you may enter: choose one of "
                              "your own, or a new path in a folder of your own";
    const std::string folder = "A box needs a folder: choose an empty one, or a new path";
    struct Case {
        unsigned user;
        std::filesystem::path box;
        std::string said;
    };
    for (const Case& refusal : std::vector<Case>{
             {stranger, closed, "can't enter " + closed.string() + ": Permission denied. " + enter},
             {stranger, closed / "x", "can't open " + (closed / "x").string() + ": Permission denied. " + enter},
             {stranger, file, file.string() + " is not a folder. " + folder},
             {0, file, file.string() + " is not a folder. " + folder},
             {0, file / "x", "can't open " + (file / "x").string() + ": Not a directory. " + folder},
             {stranger, used,
              used.string() + " is neither a box nor an empty folder. Choose an empty folder, or a new path"},
             {0, used, used.string() + " is neither a box nor an empty folder. Choose an empty folder, or a new path"},
             {0, others,
              "started by root, the launcher runs only root's own boxes, and " + others.string() + " is user " +
                  std::to_string(other) + "'s. Start the box as user " + std::to_string(other) +
                  ", or delete the folder to start afresh"},
             {0, home / "link",
              "started by root, a box is reached through links of root's only, and " + (home / "link").string() +
                  " is another user's. Name the folder that it leads to instead"}}) {
        const std::string command = shellQuote(LAUNCHER) + " --script - --box " + shellQuote(refusal.box.string());
        const auto run = refusal.user == 0 ? common::runShell(command + " </dev/null", {.withErrors = true})
                                           : as(refusal.user, command + " </dev/null");
        EXPECT_EQ(run.status, 1) << refusal.box;
        EXPECT_EQ(run.output, "run: " + refusal.said + "\n") << refusal.user;
    }
    EXPECT_TRUE(std::filesystem::is_empty(others));
    EXPECT_TRUE(std::filesystem::is_empty(closed));
}

TEST_F(RootsBox, NoOtherUserReachesWhatTheBoxMakes) {
    for (const std::filesystem::path& box : {rootsBox}) {
        const Outcome made =
            launchIn(box, "sh cp /run/box/bin/busybox /home/root/x; chmod 6755 /home/root/x; echo made\n");
        ASSERT_EQ(made.output, "made\n") << made.errors;
        const std::string program = (box / "root/home/root/x").string();
        ASSERT_TRUE(std::filesystem::exists(program));
        EXPECT_EQ(as(stranger, "test -e " + shellQuote(program) + " || echo out of reach").output, "out of reach\n")
            << box;
    }
}

TEST_F(Box, WhatHappensInsideStaysInside) {
    const std::string name = "probe-" + scratch.filename().string();
    const std::string kept = scratch / "kept";
    ASSERT_TRUE(common::writeFile(kept, "outside"));
    const auto bootId = common::readFile("/proc/sys/kernel/random/boot_id");
    ASSERT_EQ(setenv("TALVORO_TOKEN", name.c_str(), 1), 0);
    boot();
    // Nothing of the launcher's environment is seen inside, not even by bubblewrap, which is the box's first process.
    EXPECT_EQ(sh("cat /proc/[0-9]*/environ 2>/dev/null | tr '\\0' '\\n' | grep -q " + name + " && echo seen; true"),
              "");
    // What the box makes its own grants no more outside than the user whom it runs as has, even when root starts it.
    sh("cp /run/box/bin/busybox /home/root/x; chmod 6755 /home/root/x");
    const struct stat made = statusOf(outside("/home/root/x"));
    EXPECT_EQ(made.st_mode & 07777, 06755U);
    EXPECT_NE(made.st_uid, 0U);
    EXPECT_NE(made.st_gid, 0U);
    // The host's device nodes are bound in. Should a probe succeed, it leaves the node's mode and times as they were.
    EXPECT_EQ(sh("for node in null zero full random urandom tty; do chmod $(stat -c %a /dev/$node) /dev/$node "
                 "2>/dev/null && echo chmod $node; touch -c -r /dev/$node /dev/$node 2>/dev/null && echo touch $node; "
                 "done; true"),
              "");
    EXPECT_NE(receiver().sh("echo x >>/run/box/bin/opkg").status, 0);
    EXPECT_NE(receiver().sh("echo x >/run/folder/lsusb.txt").status, 0);
    EXPECT_NE(receiver().sh("echo x >" + kept).status, 0);
    EXPECT_NE(receiver().sh("mount -o remount,rw /run/box").status, 0);
    // Opening for appending writes nothing. Root's rights would reach the real kernel through any of these.
    EXPECT_EQ(sh("for file in /proc/sys/kernel/core_pattern /proc/sys/vm/swappiness /proc/pressure/cpu; do "
                 "if (: >>$file) 2>/dev/null; then echo $file; fi; done"),
              "");
    sh("echo in >/etc/" + name + "; echo in >/tmp/" + name + "; reboot -f; sleep 5; echo late >/etc/late");

    EXPECT_EQ(ending(), box::Ending::Reboot);
    EXPECT_EQ(read("/etc/" + name), "in\n");
    EXPECT_EQ(read("/tmp/" + name), "in\n");
    EXPECT_FALSE(exists("/etc/late"));
    EXPECT_FALSE(common::fileExists("/etc/" + name));
    EXPECT_FALSE(common::fileExists("/tmp/" + name));
    EXPECT_EQ(common::readFile(kept), "outside");
    EXPECT_EQ(common::readFile("/proc/sys/kernel/random/boot_id"), bootId);
}

TEST_F(Box, AReplyThatIsNoMessageOrLacksAFieldEndsTheRunInOneLine) {
    // What a program in the box may answer in the GUI's place.
    const std::string dump = R"(reply
{"dump":{"screen":"Home","title":"","widgets":)";
    struct Case {
        std::string what, asked, line;
    };
    for (const Case& reply : std::vector<Case>{
             {"a dump without its fields", "reply\n{\"dump\":{}}\n", "dump"},
             {"a dump without the front panel", dump + "{}}}\n", "dump"},
             {"a list whose rows are no texts",
              dump + R"({"menu":{"rows":[1],"selected":0}}},"frontPanel":""})"
                     "\n",
              "dump"},
             {"a list without its selection",
              dump + R"({"menu":{"rows":[]}}},"frontPanel":""})"
                     "\n",
              "dump"},
             {"a selection out of range",
              dump + R"({"menu":{"rows":[],"selected":1e99}}},"frontPanel":""})"
                     "\n",
              "dump"},
             {"a widget that is a number",
              dump + R"({"menu":1}},"frontPanel":""})"
                     "\n",
              "dump"},
             {"a command's status as a text", "reply\n{\"status\":\"0\",\"output\":\"\"}\n", "sh true"},
             {"a command without its output", "reply\n{\"status\":0}\n", "sh true"},
             {"an error that is no text", "reply\n{\"error\":[]}\n", "key ok"},
             {"no JSON", "reply\nhello\n", "key ok"},
             {"no object", "reply\n[]\n", "key ok"},
             {"objects too deep", "reply\n{\"a\":" + std::string(20, '[') + std::string(20, ']') + "}\n", "key ok"},
             {"a line without end", "endless\n", "key ok"}}) {
        preloadProbe(reply.asked);
        const Outcome run = launch(reply.line + "\nsh echo never\n");
        EXPECT_EQ(run.status, 1) << reply.what;
        EXPECT_EQ(run.output, "") << reply.what;
        EXPECT_THAT(run.errors, testing::MatchesRegex("run: line 1: the box's reply was malformed: [^\n]+\n"))
            << reply.what;
    }
}

TEST_F(Box, AFrameThatIsNoMessageEndsTheWindowInOneLine) {
    preloadProbe("frame\nhello\n");
    const auto run = common::runShell(windowLauncher("DISPLAY=:0 SDL_VIDEODRIVER=dummy"),
                                      {.withErrors = true, .timeout = std::chrono::seconds(60)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "run: the box's reply was malformed: a line that is no JSON object\n");
}

TEST_F(Box, APictureThatTheBoxShrinksIsStillRead) {
    // Read by a shot, and by the tour's.
    preloadProbe("shrink\n");
    const std::string picture = scratch / "shot.png";
    const Outcome shot = launch("shot " + picture + "\n");
    EXPECT_EQ(shot.status, 0) << shot.errors;
    EXPECT_THAT(shot.errors, HasSubstr("probe: the picture can't be shrunk: Operation not permitted\n"));
    EXPECT_TRUE(std::filesystem::is_regular_file(picture));
    const auto tour = common::runShell(windowLauncher("-u DISPLAY -u WAYLAND_DISPLAY"),
                                       {.withErrors = true, .timeout = std::chrono::seconds(60)});
    EXPECT_EQ(tour.status, 0) << tour.output;
    EXPECT_THAT(tour.output, HasSubstr("catalogue.png"));
}

TEST_F(Box, TheRunEndsWithTheBoxWhoeverHoldsItsSocketAndPipe) {
    // A process outside the box, to which the box hands them, and which holds them until the run has ended.
    const std::string name = "talvoro-" + scratch.filename().string();
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::vector<int> held;
    std::thread holder([&] {
        for (int peer = -1; (peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; close(peer)) {
            alignas(cmsghdr) std::array<char, CMSG_SPACE(2 * sizeof(int))> control{};
            char byte = 0;
            iovec data{&byte, 1};
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            if (recvmsg(peer, &message, MSG_CMSG_CLOEXEC) == 1 && CMSG_FIRSTHDR(&message)) {
                std::array<int, 2> fds{};
                std::memcpy(fds.data(), CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fds);
                held.insert(held.end(), fds.begin(), fds.end());
            }
        }
    });
    preloadProbe("hold " + name + "\n");
    // A failed line, the end of the script, and a reboot, for which no reply comes.
    const Outcome failed = launch("sh true\nsh false\n");
    const Outcome ended = launch("sh echo up\n");
    const Outcome rebooted = launch("sh reboot\n");
    shutdown(listener, SHUT_RDWR);
    holder.join();
    close(listener);
    EXPECT_EQ(held.size(), 6U) << "the box handed nothing over";
    for (const int fd : held)
        close(fd);
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.errors, HasSubstr("run: line 2: the command ended with status 1\n"));
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.output, "up\n");
    EXPECT_EQ(rebooted.output, "reboot\n");
    EXPECT_EQ(ended.output, "up\n");
}

TEST_F(Box, TheNextBootFollowsNoLinkOutOfTheBox) {
    const std::string victim = scratch / "victim";
    std::filesystem::create_directory(victim);
    ASSERT_TRUE(common::writeFile(victim + "/file", "outside"));
    boot();
    sh("rm -r /usr/share/enigma2/po; ln -s " + victim + " /usr/share/enigma2/po; ln -s " + victim + " /tmp/link");
    // Started by root, a boot gives what root has put in the box to the box's user, but not a file named elsewhere too.
    std::filesystem::create_hard_link(victim + "/file", outside("/etc/hard"));
    boot();
    EXPECT_EQ(statusOf(victim).st_uid, getuid());
    EXPECT_EQ(statusOf(victim + "/file").st_uid, getuid());
    write("/media/usb/update/demobox/force", "");
    boot();
    EXPECT_THAT(common::listFolder(victim), testing::ElementsAre("file"));
}

TEST_F(Box, TheFlashReadsNothingOutsideTheStick) {
    const std::string victim = scratch / "demobox";
    std::filesystem::create_directory(victim);
    ASSERT_TRUE(common::writeFile(victim + "/imageversion", "9.9.999") && common::writeFile(victim + "/force", ""));
    for (const std::string& plant : {"ln -s " + victim + "/imageversion .", std::string("mkfifo imageversion"),
                                     std::string("echo 9.9.999 >imageversion; truncate -s 100M imageversion"),
                                     "cd ..; rm -r demobox; ln -s " + victim + " .",
                                     "cd ../..; rm -r update; ln -s " + scratch.string() + " update"}) {
        boot();
        sh("cd /media/usb; rm -rf update; mkdir -p update/demobox; cd update/demobox; touch force; " + plant);
        boot();
        // A stick that flashed stays set to flash, and the new image asks about it.
        if (screen() == "MessageBox")
            press("down ok");
        EXPECT_EQ(text("global.CurrentTime"), "Talvoro 7.3.001") << plant;
    }
}

TEST_F(Box, OnlyAnEmptyFolderBecomesABox) {
    boot();
    receiver().powerOff();
    box::removeTree(folder.path() / "root");
    EXPECT_EQ(launch("sh cat /etc/hostname\n").output, "demobox\n") << "a box without its root is still one";

    box::removeTree(folder.path());
    write("/tmp/thesis.txt", "mine");
    const Outcome refused = launch("");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.errors, testing::MatchesRegex("run: [^\n]+\n"));
    EXPECT_EQ(common::runShell("cd " + shellQuote(folder.path().string()) + "; find .").output,
              ".\n./root\n./root/tmp\n./root/tmp/thesis.txt\n");

    box::removeTree(folder.path() / "root");
    EXPECT_EQ(launch("sh ls /media\n").output, "hdd\nusb\n");
}

TEST_F(Box, ABoxThatRootRanAsItselfKeepsItsFilesButNotItsRights) {
    if (getuid() != 0)
        GTEST_SKIP() << "only root's boxes ran as root";
    const std::string kept = scratch / "kept";
    ASSERT_TRUE(common::writeFile(kept, "outside"));
    boot();
    sh("echo mine >/etc/hostname; cp /run/box/bin/busybox /home/root/x; ln -s " + kept + " /etc/kept");
    receiver().powerOff();
    // As such a box left its folder, with a program that makes whoever runs it root.
    const std::string program = outside("/home/root/x");
    ASSERT_EQ(
        common::runShell("chown -hR 0:0 " + shellQuote(folder.path().string()) + "; chmod 6755 " + shellQuote(program))
            .status,
        0);
    EXPECT_EQ(launch("sh cat /etc/hostname\nsh echo again >/etc/hostname\n").output, "mine\n");
    EXPECT_EQ(read("/etc/hostname"), "again\n");
    EXPECT_EQ(statusOf(folder.path()).st_uid, box::boxUser);
    EXPECT_EQ(statusOf(program).st_uid, box::boxUser);
    EXPECT_EQ(statusOf(program).st_mode & 07777, 0755U);
    EXPECT_EQ(statusOf(outside("/etc/kept")).st_uid, box::boxUser);
    EXPECT_EQ(statusOf(kept).st_uid, 0U);
}

TEST_F(Box, RunsOnceAtATimeAndAgainAfterAKill) {
    const std::string run = launcher("--script -");
    const auto result = common::runShell(
        "cd " + shellQuote(scratch.string()) + "; mkfifo in out; " + run + " <in >out & exec 3>in 4<out;" +
            "echo 'sh echo one >/tmp/kept; echo' >&3; read reply <&4; " + run + " </dev/null 2>&1; echo $?;" +
            "echo 'sh cat /tmp/kept' >&3; read reply <&4; echo $reply; kill -9 $!; wait; echo 'sh echo two' | " + run,
        {.timeout = std::chrono::seconds(60)});
    EXPECT_THAT(result.output, testing::MatchesRegex("run: [^\n]+ is already running\n1\none\ntwo\n"));
}

TEST_F(Box, TheBoxNeverHoldsTheLaunchersTerminal) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_TRUE(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0);
    const std::string script = scratch / "script";
    ASSERT_TRUE(common::writeFile(script, "sh stty -echo <&2 2>/dev/null; [ -t 2 ] && echo terminal || echo pipe\n"
                                          "sh printf 'said\\033]0;ERR\\007\\n' >&2\n"));
    // Standard input stays the launcher's: a script file leaves it unread.
    const auto run = common::runShell(launcher("--script " + shellQuote(script)) + " <" + ptsname(terminal) + " 2>" +
                                      ptsname(terminal));
    EXPECT_EQ(run.output, "pipe\n");
    termios settings{};
    ASSERT_EQ(tcgetattr(terminal, &settings), 0);
    EXPECT_TRUE(settings.c_lflag & ECHO);
    // What the box prints still reaches the launcher's standard error, with no order for the terminal in it.
    std::array<char, 4096> shown{};
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    const ssize_t count = ::read(terminal, shown.data(), shown.size());
    const std::string read(shown.data(), std::max<ssize_t>(count, 0));
    EXPECT_THAT(read, HasSubstr("said\\x1b]0;ERR\\x07\r\n"));
    EXPECT_THAT(read, Not(HasSubstr("\x1b")));
    // So does what a script prints on a terminal: the output of sh, and the dump that a failed line gives.
    ASSERT_TRUE(common::writeFile(script, "sh printf 'out\\033[2J\\n'\nsh false\n"));
    common::runShell(launcher("--script " + shellQuote(script)) + " >" + ptsname(terminal));
    const ssize_t printed = ::read(terminal, shown.data(), shown.size());
    const std::string out(shown.data(), std::max<ssize_t>(printed, 0));
    EXPECT_THAT(out, testing::StartsWith("out\\x1b[2J\r\n{\"screen\":\"Home\""));
    EXPECT_THAT(out, Not(HasSubstr("\x1b")));
    close(terminal);
}

TEST(TerminalText, ShowsEachControlCharacterButTheLineFeedAndTheTabEscapedWhereverAPieceEnds) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    // C0, C1 as characters, DEL, a byte that begins no character, and a character cut short at the end.
    const std::string printed = "a\033]0;ERR\007b\r\n\t\xc3\xb1\xe2\x82\xac\xc2\x9b[6n\x7f\xff\xc2\xa0\xe2\x82";
    const std::string escaped =
        "a\\x1b]0;ERR\\x07b\\x0d\n\t\xc3\xb1\xe2\x82\xac\\xc2\\x9b[6n\\x7f\\xff\xc2\xa0\\xe2\\x82";
    EXPECT_EQ(box::shownOn(terminal, printed), escaped);
    for (std::size_t cut = 0; cut <= printed.size(); ++cut) {
        box::TerminalText shown(terminal);
        std::string text = shown.pass(printed.substr(0, cut));
        text += shown.pass(printed.substr(cut));
        EXPECT_EQ(text + shown.end(), escaped) << cut;
    }
    box::TerminalText byByte(terminal);
    std::string text;
    for (const char byte : printed)
        text += byByte.pass(std::string(1, byte));
    EXPECT_EQ(text + byByte.end(), escaped);
    close(terminal);
    // Where there is no terminal, nothing changes.
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe(ends.data()), 0);
    EXPECT_EQ(box::shownOn(ends[1], printed), printed);
    close(ends[0]);
    close(ends[1]);
}

TEST_F(Box, CtrlCEndsTheWindowQuietly) {
    // As a terminal does, this signals the whole process group. The launcher is held up so as to notice it last.
    const auto result = common::runShell(
        "trap '' INT; (until grep -qs firstrun=false " + shellQuote(outside("/etc/enigma2/settings").string()) +
            "; do sleep 0.05; done; kill -STOP $$; kill -INT 0; sleep 0.2; kill -CONT $$) & "
            "exec " +
            windowLauncher("--default-signal=INT DISPLAY=:0 SDL_VIDEODRIVER=dummy"),
        {.withErrors = true, .timeout = std::chrono::seconds(60)});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 0);
}

TEST_F(Box, WithoutADisplayTheTourSaysWhichCantBeReached) {
    for (const auto& [environment, why] : std::vector<std::pair<std::string, std::string>>{
             {"-u DISPLAY", "There is no display"},
             {"DISPLAY=/nowhere:0", "The display /nowhere:0 can't be reached (x11 not available)"},
             {"-u DISPLAY WAYLAND_DISPLAY=wayland-9",
              "The display wayland-9 can't be reached (XDG_RUNTIME_DIR is not set)"},
             {"XDG_RUNTIME_DIR=/ WAYLAND_DISPLAY=wayland-9 DISPLAY=:99",
              "The display wayland-9 can't be reached (wayland not available), and the display :99 can't be reached "
              "(x11 not available)"}}) {
        const auto result =
            common::runShell(windowLauncher("-u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER " + environment),
                             {.withErrors = true, .timeout = std::chrono::seconds(60)});
        // Nothing comes before it: no other driver is tried, which would complain on the way.
        EXPECT_THAT(result.output, StartsWith(why + ", so here is a short tour in screenshots instead:\n"));
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(Box, TheNewsTickerCanBeSeenWithoutAWindow) {
    // As the README says, on a new box.
    const std::string picture = scratch / "ticker.png";
    ASSERT_EQ(launch("sh printf '01-01-2025 00:00:00' >/etc/updates.txt\n").status, 0);
    const Outcome run = launch("wait 180\nshot " + picture + "\ndump\n");
    EXPECT_THAT(run.output, StartsWith(R"({"screen":"chkUpdatesTira")")) << run.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(picture));
}

TEST_F(Box, TheGuiRefusesToRunOutside) {
    const auto result = common::run({GUI_PROGRAM}, {.withErrors = true});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output, HasSubstr("only inside a box"));
}

TEST_F(Box, KeepsItsFilesUntilAStickForcesAFlash) {
    const std::string picture = "/usr/lib/enigma2/python/Plugins/SystemPlugins/mrvUsbDevices/images/redcor.png";
    boot();
    EXPECT_THAT(read("/etc/enigma2/settings"), HasSubstr("config.misc.firstrun=false\n"));
    sh("echo mine >/etc/hostname; touch /tmp/.left; rm " + picture);
    write("/media/usb/update/demobox/imageversion", "Talvoro 8.0.017\n");
    write("/media/usb/update/demobox/noforce", "");
    // A marker is a plain file.
    std::filesystem::create_directories(outside("/media/usb/update/demobox/force"));
    std::filesystem::create_symlink("noforce", outside("/media/usb/update/demobox/force.update"));
    boot();
    EXPECT_EQ(read("/etc/hostname"), "mine\n");
    EXPECT_FALSE(exists("/tmp/.left"));
    EXPECT_TRUE(exists(picture));

    remove("/media/usb/update/demobox/force.update");
    write("/media/usb/update/demobox/force.update", "");
    boot();
    EXPECT_THAT(text("text"), HasSubstr("will be flashed again"));
    press("down ok");
    EXPECT_EQ(read("/etc/hostname"), "demobox\n");
    EXPECT_EQ(text("global.CurrentTime"), "Talvoro 8.0.017");
}

TEST_F(Box, OpkgFailsAsThePackageManagerDoes) {
    boot();
    const auto fails = [&](const std::string& command) { return receiver().sh(command).status == 255; };
    EXPECT_TRUE(fails("opkg install openvpn")) << "the feed hasn't been read yet";
    sh("opkg update; opkg install zel-dvb-module-satbox; echo junk >/tmp/junk.ipk");
    EXPECT_TRUE(fails("opkg install nothing"));
    EXPECT_TRUE(fails("opkg install /tmp/junk.ipk"));
    EXPECT_TRUE(fails("opkg remove zel-dvb-core"));
    sh("opkg remove zel-dvb-module-satbox zel-dvb-core");
    EXPECT_THAT(sh("opkg list-installed"), Not(HasSubstr("zel-")));
    EXPECT_FALSE(exists("/usr/lib/modules/satbox.ko"));
}

TEST_F(Box, AScriptPrintsOnlyWhatItAsksFor) {
    const std::string picture = scratch / "a b.png";
    const Outcome run = launch("\nsh cat /etc/hostname\nkey green\nuntil Finished\nkey ok\nwait 0.5\nshot " + picture +
                                   "\nkey exit\ndump\nkey ok\nsh echo never\n",
                               "--size 1280x720 --open tuners");
    EXPECT_EQ(run.status, 0);
    const auto lines = common::split(run.output, "\n");
    ASSERT_EQ(lines.size(), 4U) << run.output;
    EXPECT_EQ(lines[0], "demobox");
    EXPECT_THAT(lines[1], StartsWith(R"({"screen":"MessageBox","title":"Question","widgets":{)"));
    EXPECT_THAT(lines[1], HasSubstr(R"("list":{"rows":["yes","no"],"selected":0})"));
    EXPECT_EQ(lines[2], "restart");
    EXPECT_EQ(common::readFile(picture).value().substr(16, 8), std::string("\0\0\x05\0\0\0\x02\xd0", 8)) << "1280x720";
    EXPECT_EQ(launch("sh reboot\n").output, "reboot\n");
}

TEST_F(Box, AScriptCanConverseOverPipes) {
    const auto result =
        common::runShell("cd " + shellQuote(scratch.string()) + "; mkfifo in out; " + launcher("--script - <in >out") +
                             " & exec 3>in 4<out; echo 'sh echo one' >&3; read reply <&4;"
                             "echo \"sh echo $reply two\" >&3; read reply <&4; echo $reply; exec 3>&-; wait",
                         {.timeout = std::chrono::seconds(60)});
    EXPECT_EQ(result.output, "one two\n");
}

TEST_F(Box, BadOptionsGetOneLine) {
    for (const std::string arguments :
         {"--size 800x600", "--open nothing", "--frobnicate", "--server example", "--lang ../x", "--lang fr_FR"}) {
        const Outcome run = launch("", arguments);
        EXPECT_NE(run.status, 0) << arguments;
        EXPECT_EQ(run.output, "");
        EXPECT_THAT(run.errors, testing::MatchesRegex("run: [^\n]+\n"));
    }
    const auto help = common::runShell(launcher("--help"));
    EXPECT_THAT(help.output, testing::AllOf(HasSubstr("en_GB"), HasSubstr("es_ES")));
    EXPECT_EQ(launch("sh true\n", "--lang es_ES").status, 0);
}

TEST_F(Box, AFailedCommandGivesItsLineAndADump) {
    for (const std::string command : {"until no such text", "sh false", "type text", "shot /nowhere/x.png",
                                      "key nosuchkey", "jump 5", "wait soon", "wait -1", "until", "dump all"}) {
        const Outcome run = launch("key down\n" + command + "\nsh echo never\n");
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_THAT(run.errors, HasSubstr("line 2"));
        EXPECT_THAT(run.output, testing::MatchesRegex("\\{\"screen\":\"Home\"[^\n]*\n"));
    }
}

} // namespace
