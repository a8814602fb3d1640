// What a power cut or a failing device would find. The linker sends the plugin's calls that change or sync a file, or
// start a program, through here.

#include "common/process.h"
#include "common/text.h"
#include "files.h"
#include "host/src/desktop.h"
#include "host/src/loop.h"
#include "restore/first_update.h"
#include "updater/updater.h"

#include <spawn.h>

using namespace newfirms;
using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::function<void()> beforeStep;
std::string unsyncable; ///< The path whose syncs fail.

const std::string journal = "/etc/TalvoroRestore.journal";
std::string journalSynced; ///< The restore's journal as it was at its last sync.
std::string journalOnDisk; ///< What a power cut would leave of it: the folder has been synced since.
int movesAside = 0;
/// Whether "/" has been synced since tar last unpacked, and how often that mattered.
bool syncedSinceTar = true;
int syncsChecked = 0;

void expectSyncedSinceTar(const std::string& what) {
    ++syncsChecked;
    EXPECT_TRUE(syncedSinceTar) << what << " before what tar wrote has reached the flash";
}

void step() {
    if (beforeStep)
        beforeStep();
}

int syncStep(int fd) {
    step();
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    if (path == unsyncable) {
        errno = EIO;
        return -1;
    }
    if (path == journal) {
        journalSynced = common::readFile(journal).value_or("");
        using namespace std::string_literals;
        if (common::contains(journalSynced, "done\0"s))
            expectSyncedSinceTar("the restore counts as done");
    }
    if (path == "/etc")
        journalOnDisk = journalSynced;
    return 0;
}

} // namespace

extern "C" {
decltype(rename) __real_rename;
decltype(unlink) __real_unlink;
decltype(renameat) __real_renameat;
decltype(unlinkat) __real_unlinkat;
decltype(posix_spawnp) __real_posix_spawnp;

int __wrap_fsync(int fd) {
    return syncStep(fd);
}
int __wrap_syncfs(int fd) {
    journalOnDisk = journalSynced = common::readFile(journal).value_or("");
    if (fs::read_symlink("/proc/self/fd/" + std::to_string(fd)) == "/")
        syncedSinceTar = true;
    return syncStep(fd);
}
int __wrap_rename(const char* from, const char* to) {
    step();
    if (to == journal)
        journalSynced = common::readFile(from).value_or(""); // Files are replaced only once they are synced.
    if (common::contains(to, ".before-restore")) {
        ++movesAside;
        using namespace std::string_literals;
        // Relative to the top of the flash.
        EXPECT_THAT(journalOnDisk, HasSubstr("aside\0"s + (from + 1) + '\0' + (to + 1) + '\0'))
            << "written down before it moves";
    }
    return __real_rename(from, to);
}
int __wrap_unlink(const char* path) {
    step();
    if (path == journal || common::contains(path, ".before-unpacking"))
        expectSyncedSinceTar(std::string("unlinking ") + path);
    return __real_unlink(path);
}
int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    step();
    return __real_renameat(fromFolder, from, toFolder, to);
}
int __wrap_unlinkat(int folder, const char* path, int flags) {
    step();
    return __real_unlinkat(folder, path, flags);
}
int __wrap_posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const* argv, char* const* envp) {
    step();
    if (std::string(file) == "tar" && std::string(argv[1]).starts_with("-x"))
        syncedSinceTar = false;
    return __real_posix_spawnp(pid, file, actions, attributes, argv, envp);
}
}

namespace {

const std::string folder = "/media/usb/update/demobox/";
const std::string archive = "/media/hdd/backup/Talvorobackup_demobox.tar.gz";

bool armed() {
    return fs::exists(folder + "force") || fs::exists(folder + "force.update");
}

class Steps : public Test {
protected:
    ~Steps() override { beforeStep = {}; }

    void pass(gui::Loop::Time span) {
        gui::Loop& loop = gui::Loop::instance();
        for (const auto end = loop.now() + span; loop.now() < end;) {
            if (!loop.fireDueTimer())
                loop.advance(end, true);
        }
    }

    void press(const std::string& keys) {
        for (const std::string& key : common::splitWords(keys))
            session.press(key);
    }

    /// Opens the updater and takes it from the first page to whatever follows the backup.
    void update(const std::string& firstKeys = {}) {
        gui::Loop::instance().dispatch([this] { session.open<zelNewFirms>(); });
        press(firstKeys + " green green");
        pass(2s);
    }

    /// Opens the wizard and takes it just past the unpacking.
    void restore() {
        gui::Loop::instance().dispatch([this] { session.open<FirstUpdate>(); });
        press("green");
        pass(3500ms);
    }

    std::string shown(const char* widget) {
        const auto* label = dynamic_cast<const gui::Label*>(session.top()->find(widget));
        return label ? label->getText() : "";
    }

    gui::Desktop session;
};

/// A zip whose files all hold "new", stored as they are.
std::string zipOf(const std::vector<std::string>& names) {
    const auto bytes = [](std::size_t value, int count) {
        std::string text;
        for (; count-- > 0; value >>= 8U)
            text += static_cast<char>(value);
        return text;
    };
    std::string files;
    std::string directory;
    for (const std::string& name : names) {
        const std::string path = "update/demobox/" + name;
        const std::string facts =
            bytes(10, 10) + bytes(0x6be34445, 4) + bytes(3, 4) + bytes(3, 4) + bytes(path.size(), 4);
        directory += "PK\1\2" + bytes(10, 2) + facts + bytes(0, 10) + bytes(files.size(), 4) + path;
        files += "PK\3\4" + facts + path + "new";
    }
    return files + directory + "PK\5\6" + bytes(0, 4) + bytes(names.size(), 2) + bytes(names.size(), 2) +
           bytes(directory.size(), 4) + bytes(files.size(), 4) + bytes(0, 2);
}

class StickSteps : public Steps, public WithParamInterface<std::tuple<std::string, std::string>> {};

TEST_P(StickSteps, EachLeavesAWayBack) {
    const auto& [model, marker] = GetParam();
    const std::vector<std::string> image{"imageversion", "kernel.bin", "rootfs.bin"};
    // An earlier run, with the other backup device, has left an older image armed.
    update("yellow down ok");
    ASSERT_TRUE(armed());
    press("red ok");
    for (const std::string& name : image)
        put(folder + name, "old");
    put("/usr/bin/Talvoro.info", model);
    put("/media/usb/Talvoro-7.4.002-demobox_usb.zip", zipOf({marker, "imageversion", "kernel.bin", "rootfs.bin"}));

    int steps = 0;
    beforeStep = [&] {
        SCOPED_TRACE("before step " + std::to_string(++steps));
        const auto whole = [&](const char* content) {
            return common::readFile(folder + "kernel.bin") == content &&
                   common::readFile(folder + "rootfs.bin") == content;
        };
        if (armed() || fs::exists(folder + "noforce") || fs::exists(folder + "imageversion")) {
            EXPECT_TRUE(whole("old") || whole("new"));
        }
        if (armed()) {
            const std::string backups = whole("old") ? "/media/usb/backup/" : "/media/hdd/backup/";
            EXPECT_TRUE(fs::exists(backups + state().backupfile));
            EXPECT_THAT(common::readFile(backups + "TalvoronewFirms.log").value_or(""),
                        HasSubstr("USB[/media/usb/]\n-> PATH[update/demobox]"));
            EXPECT_TRUE(fs::exists(folder + "Talvoroforce")) << "or no later run would take it back";
        }
    };
    update();
    step();
    EXPECT_GT(steps, 20);
    EXPECT_EQ(common::readFile(folder + "imageversion"), "new");
    EXPECT_TRUE(fs::exists(folder + (marker == "noforce" ? "force" : marker)));

    beforeStep = [] { EXPECT_TRUE(!armed() || fs::exists(archive)); };
    restore();
    EXPECT_FALSE(armed() || fs::exists(archive));
}

INSTANTIATE_TEST_SUITE_P(Zip, StickSteps,
                         Values(std::tuple("[101]Known", "noforce"), std::tuple("[101]Known", "force"),
                                std::tuple("[999]Unknown", "force.update")));

TEST_F(Steps, ASyncThatFailsHaltsTheUpdaterAndArmsNothing) {
    const std::vector<std::pair<std::string, std::string>> faults{
        {archive + ".part", "ERROR creating copy"},
        {"/media/hdd/backup", "ERROR creating copy"},
        {"/media/usb", "ERROR decompresing ZIP File"},
        {"/media/usb/update/demobox", "The USB stick can't be changed"},
        // A marker or the signature is reported written only once it has reached the stick.
        {folder + "noforce.new~", "ERROR decompresing ZIP File"},
        {folder + "Talvoroforce.new~", "The USB stick could not be set to flash the new image"},
        {"/media/hdd/backup/TalvoronewFirms.log", "ERROR writing the log file"}};
    for (const auto& [path, message] : faults) {
        SCOPED_TRACE(path);
        put(archive, "the last good one");
        unsyncable = path;
        update();
        EXPECT_THAT(shown("text"), HasSubstr(message));
        EXPECT_FALSE(armed());
        EXPECT_EQ(common::readFile(archive) == "the last good one", message == "ERROR creating copy");
    }
}

TEST_F(Steps, ASyncThatFailsKeepsTheArchiveForAnotherRestore) {
    update();
    const std::map<std::string, std::string> shownFor{
        {"/", "could not start"}, {"/etc", "could not start"}, {"/media/usb/update/demobox", "Finish restoration"}};
    for (const auto& [path, message] : shownFor) {
        put(folder + "force");
        unsyncable = path;
        restore();
        EXPECT_THAT(shown("text"), HasSubstr(message));
        EXPECT_TRUE(fs::exists(archive)) << path;
    }
}

TEST_F(Steps, ARestoreThatCantBeginSaysWhyAndKeepsTheArchive) {
    using namespace std::string_literals;
    // A file of the user's named as the restore names what steps aside, beside the file of that name: it is backed up.
    put("/etc/enigma2/lamedb", "mine");
    put("/etc/enigma2/lamedb.before-unpacking", "also mine");
    update();
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"a member named like the way back", "",
         "The backup file holds a file named like the restoration's own: etc/enigma2/lamedb.before-unpacking. "
         "Nothing was restored"},
        {"a cut restore that waits for its device",
         "job\0/media/hdd/backup/old.tar.gz\0007\0device\0/media/gone/TalvoroRestore.journal\0/media/gone\0done\0/\0\0"s,
         "A restoration that was cut short can't be put back until the device that it changed is plugged in again. "
         "Nothing was restored"},
    };
    for (const auto& [what, journalText, message] : cases) {
        SCOPED_TRACE(what);
        put(folder + "force");
        if (!journalText.empty())
            put(journal, journalText);
        restore();
        EXPECT_THAT(shown("text"), HasSubstr(message));
        EXPECT_TRUE(fs::exists(archive));
        EXPECT_EQ(common::readFile("/etc/enigma2/lamedb.before-unpacking"), "also mine");
    }
}

TEST_F(Steps, ARestoreLetsGoOfItsWayBackOnlyOnceWhatTarWroteIsSynced) {
    update();
    put("/etc/enigma2/lamedb", "mine");
    syncsChecked = 0;
    restore();
    EXPECT_THAT(shown("text"), HasSubstr("Finish restoration"));
    EXPECT_GE(syncsChecked, 3) << "the job done, a second name and the journal let go";
}

TEST_F(Steps, WhatStepsAsideForARestoreIsSyncedToTheJournalBeforeItMoves) {
    update();
    const std::string member = '/' + common::split(common::run({"tar", "-tzf", archive}).output, "\n").at(0);
    ASSERT_FALSE(member.ends_with('/')) << member;
    // The journal that can't be written comes first: then nothing moves, and the archive stays for the second.
    for (const std::string& path : {journal, std::string()}) {
        SCOPED_TRACE(path);
        fs::remove_all(member);
        put(member + "/mine", "in the way");
        unsyncable = path;
        movesAside = 0;
        restore();
        EXPECT_EQ(movesAside, path.empty() ? 1 : 0);
        EXPECT_EQ(common::readFile(member + (path.empty() ? ".before-restore/mine" : "/mine")), "in the way");
    }
}

} // namespace
