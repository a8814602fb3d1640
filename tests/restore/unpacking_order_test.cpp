// The order in which an unpacking reaches the devices, which only a power cut would show. The linker sends its calls
// that sync, link or remove a file through here.

#include "common/files.h"
#include "common/process.h"
#include "common/unpacking.h"

#include <gmock/gmock.h>
#include <map>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::string_literals;

const std::string flashJournal = "/etc/TalvoroInstall.journal";
const std::string stickJournal = "/media/usb/TalvoroInstall.journal";

std::map<std::string, std::string> synced; ///< Each journal as it was at its last sync.
std::set<std::string> devicesSynced;       ///< The file systems synced since `devicesSynced` was last emptied.
bool watchingDone = false;
int secondNames = 0;
int doneRecords = 0;
std::set<std::string> unsynced; ///< The file systems where a second name has gone since their last sync.
int journalsDropped = 0;

fs::path pathOf(int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
}

} // namespace

extern "C" {
decltype(link) __real_link;
decltype(fsync) __real_fsync;
decltype(syncfs) __real_syncfs;
decltype(unlink) __real_unlink;

/// The device that a path of the test lies on.
std::string deviceOf(const std::string& path) {
    return path.starts_with("/media/usb") ? "/media/usb" : "/";
}

int __wrap_fsync(int fd) {
    const fs::path path = pathOf(fd);
    if (path == flashJournal || path == stickJournal) {
        synced[path] = common::readFile(path).value_or("");
        if (watchingDone && path == flashJournal && synced[path].find("done\0"s) != std::string::npos) {
            ++doneRecords;
            EXPECT_THAT(devicesSynced, IsSupersetOf({"/", "/media/usb"}))
                << "the job counts as done before what tar wrote has reached every device";
        }
    }
    return __real_fsync(fd);
}

int __wrap_syncfs(int fd) {
    const fs::path path = pathOf(fd);
    devicesSynced.insert(path == "/" ? "/" : path.string().starts_with("/media/usb") ? "/media/usb" : path.string());
    unsynced.erase(deviceOf(path));
    return __real_syncfs(fd);
}

int __wrap_unlink(const char* path) {
    if (std::string(path).find(".before-unpacking") != std::string::npos)
        unsynced.insert(deviceOf(path));
    if (path == flashJournal || path == stickJournal) {
        ++journalsDropped;
        EXPECT_FALSE(unsynced.contains(deviceOf(path)))
            << path << " goes before the second names that it covers are gone from the device";
    }
    return __real_unlink(path);
}

int __wrap_link(const char* from, const char* to) {
    if (std::string(to).find(".before-unpacking") != std::string::npos) {
        ++secondNames;
        const bool onStick = std::string(from).starts_with("/media/usb/");
        // Each journal names its paths relative to the top of its file system.
        const fs::path top = onStick ? "/media/usb" : "/";
        const std::string journal = onStick ? stickJournal : flashJournal;
        EXPECT_THAT(synced[journal], HasSubstr("kept\0"s + fs::path(from).lexically_relative(top).string() + '\0' +
                                               fs::path(to).lexically_relative(top).string() + '\0'))
            << "the second name is written down, and synced, before it is made";
    }
    return __real_link(from, to);
}
}

namespace {

TEST(UnpackingOrder, WritesDownEachSecondNameAndSyncsEveryDeviceBeforeTheJobCountsAsDone) {
    fs::create_directories("/tmp/packed/picon");
    for (const char* name : {"1.png", "2.png", "3.png"})
        common::writeFile("/tmp/packed/picon/"s + name, "new "s + name);
    ASSERT_TRUE(common::runShell("cd /tmp/packed/picon && tar -cf /tmp/picons.tar 1.png 2.png 3.png").ok());
    fs::create_directories("/media/usb/picon");
    common::writeFile("/media/usb/picon/1.png", "old");
    common::writeFile("/media/usb/picon/2.png", "old");
    common::writeFile("/etc/list", "earlier\n");

    const auto members = common::readTarMembers("/tmp/picons.tar");
    ASSERT_TRUE(members);
    common::Unpacking job(flashJournal);
    ASSERT_FALSE(job.begin("picons.tar"));
    ASSERT_FALSE(job.prepare(*members, "/media/usb/picon/"));
    ASSERT_TRUE(job.write("/etc/list", "earlier\npicons\n"));
    ASSERT_TRUE(common::run({"tar", "-xf", "/tmp/picons.tar", "-C", "/media/usb/picon"}).ok());
    devicesSynced.clear();
    watchingDone = true;
    ASSERT_FALSE(job.finish());
    watchingDone = false;
    EXPECT_EQ(secondNames, 3) << "two old picons and the list";
    EXPECT_EQ(doneRecords, 1);
    EXPECT_EQ(journalsDropped, 2);
    EXPECT_EQ(common::readFile("/media/usb/picon/1.png"), "new 1.png");
    EXPECT_FALSE(fs::exists(stickJournal) || fs::exists(flashJournal));
}

} // namespace
