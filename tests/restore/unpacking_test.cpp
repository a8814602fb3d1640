// Every kind of unpacking over a tree in use, cut at each eighth of its stream or run into a full flash there: after
// the next start, each path that the archive names reads as before or as the archive has it, byte for byte.

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "common/unpacking.h"
#include "system/log.h"
#include "system/unpacking.h"

#include <gmock/gmock.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace testing;

// The two journals tell the jobs apart: unpack() opens this one itself, while the other belongs to
// the restore and is settled by undoCutRestore().
const std::string installJournal = "/etc/TalvoroInstall.journal";
const std::string restoreJournal = "/etc/TalvoroRestore.journal";
const std::string spinner = "/usr/share/enigma2/skin_default/spinner/";
const std::string installed =
    "/usr/lib/enigma2/python/Plugins/Extensions/morvoMenu/mrvPlugins/descargasMRV/updated.txt";
const std::string archive = "/media/hdd/backup/Talvorobackup_demobox.tar.gz";
/// Lists the second names that an unpacking left.
const std::string leftOver =
    "find / /media/hdd /media/usb -xdev -path /tmp/packed -prune -o -name '*.before-unpacking*' -print";

// The same seed gives the same bytes on each run, so a failure can be repeated, and different
// seeds let a reading tell old content from new. The byte comes from bits 16 to 23 of the state,
// since the low bits of such a generator repeat after a short while. A longer run from one seed
// begins with the shorter one, so each file in kinds() has a seed of its own.
std::string noise(std::size_t size, unsigned seed) {
    std::string bytes;
    for (unsigned state = seed; bytes.size() < size; state = state * 1103515245U + 12345U)
        bytes += static_cast<char>(state >> 16U);
    return bytes;
}

/// What a path reads as: its content, a link's target, a folder's mode, or nothing.
std::string reading(const fs::path& path) {
    std::error_code error;
    // The status is that of the path itself, so a link whose target is gone still reads as a link
    // and not as missing.
    const auto status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found)
        return "missing";
    if (status.type() == fs::file_type::symlink)
        return "link " + fs::read_symlink(path).string();
    // The mode is written in decimal, as expected() writes it too: 0700 reads as "folder 448".
    if (status.type() == fs::file_type::directory)
        return "folder " + std::to_string(static_cast<int>(status.permissions()));
    return common::readFile(path).value_or("unreadable");
}

/// One kind of unpacking: where its files lie before, what its archive holds, and how it runs.
struct Kind {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores. SetUp() and expected() also compare it with "WholeRestore" and
    // "IntoAPiconFolder", so renaming those kinds changes what is packed and expected.
    std::string name;
    std::string target;                        ///< Where the archive is unpacked.
    std::map<std::string, std::string> before; ///< Files there before, by path below `target`.
    std::map<std::string, std::string> after;  ///< The archive's files, by path below `target`.
    // The job runs through newfirms::restoreBackup() instead of common::Unpacking, and the list of
    // installed entries isn't written.
    bool restore = false;
    // The "wait" pictures in the folder are removed through the job before tar runs, so an undo
    // has to bring them back as well.
    bool spinner = false;
    // Maps the second name to the file it is linked to. The archive holds it as a hard link too,
    // unless `after` gives that name content of its own.
    std::map<std::string, std::string> links{};   ///< Second names that stand before, by path below `target`.
    // Reaches the shell unquoted, so that a $(...) in it is expanded inside /tmp/packed. When
    // empty, the archive holds the plain files alone, without their folders.
    std::string members{};                        ///< What the archive is made of, as a shell word list.
    mode_t folderMode = 0755;                     ///< The mode of the folders in the archive.
    // prepare() must refuse such an archive and name this member, so nothing may change.
    std::optional<std::string> ownName{};         ///< The member that bears a name of the job's own.
    bool flashed = false;                         ///< The flash is made anew before the next start.
    // A path given here is also looked for with ".old" behind it, where the file from before the
    // job may be kept.
    std::map<std::string, std::string> changed{}; ///< What the user puts in the folder elsewhere before it.
    // GoogleTest prints the parameter by this; otherwise it would dump the bytes of the struct.
    friend void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }
};

// The designated initializers must follow the order in which Kind declares its fields, so moving a
// field there means moving it here.
std::vector<Kind> kinds() {
    const std::map<std::string, std::string> channels{{"etc/enigma2/lamedb", noise(90000, 1)},
                                                      {"etc/enigma2/bouquets.tv", "#NAME new\n"},
                                                      {"etc/enigma2/lists/new.tv", noise(30000, 2)}};
    // Most kinds mix files that the archive replaces with files it adds, so a put-back must both
    // restore and remove. Files marked "kept" or "stays" aren't in the archive and must survive.
    // In TwoNamesOfOneFile, h1 and h2 are one file before and two after, while tool and tool-1.2
    // stay one. In AFolderAfterItsFiles, find -depth names the folder last and --no-recursion
    // keeps tar from packing its files a second time, so the folder's mode arrives after its
    // content.
    return {
        {.name = "IntoTheRoot", .target = "/", .before = {{"etc/enigma2/lamedb", noise(10712, 3)}}, .after = channels},
        {.name = "IntoAPiconFolder",
         .target = "/media/hdd/picon/",
         .before = {{"1_0_1.png", noise(40000, 4)}, {"2_0_1.png", "kept"}},
         .after = {{"1_0_1.png", noise(97000, 5)}, {"3_0_1.png", noise(50000, 6)}}},
        {.name = "Spinner",
         .target = spinner,
         .before = {{"wait1.png", "old 1"}, {"wait9.png", "old 9"}, {"busy.png", "stays"}},
         .after = {{"wait1.png", noise(40000, 7)}, {"wait2.png", noise(40000, 8)}},
         .spinner = true},
        {.name = "RestoreInPlace",
         .target = "/",
         .before = {{"etc/enigma2/lamedb", noise(10712, 9)}, {"etc/passwd", "root:x:0:0\n"}},
         .after = {{"etc/enigma2/lamedb", noise(120000, 10)}, {"etc/passwd", noise(5000, 11)}},
         .restore = true},
        {.name = "WholeRestore",
         .target = "/",
         .before = {{"etc/enigma2/settings", "config.misc.firstrun=true\n"}},
         .after = {{"etc/enigma2/settings", noise(60000, 12)}, {"usr/keys/SoftCam.Key", noise(30000, 13)}},
         .restore = true},
        {.name = "TwoNamesOfOneFile",
         .target = "/",
         .before = {{"etc/h1", noise(9000, 14)}, {"usr/bin/tool", noise(5000, 15)}},
         .after = {{"etc/h1", noise(12000, 16)}, {"etc/h2", noise(20000, 17)}, {"usr/bin/tool", noise(7000, 18)}},
         .links = {{"etc/h2", "etc/h1"}, {"usr/bin/tool-1.2", "usr/bin/tool"}},
         .members = "etc/h1 etc/h2 usr/bin/tool usr/bin/tool-1.2"},
        {.name = "NamedLikeASecondName",
         .target = "/",
         .before = {{"etc/x", noise(9000, 19)}},
         .after = {{"etc/x", noise(9000, 20)}, {"etc/x.before-unpacking", "mine"}, {"etc/z", noise(9000, 21)}},
         .ownName = "etc/x.before-unpacking"},
        {.name = "NamedLikeTheJournal",
         .target = "/",
         .before = {{"etc/x", noise(9000, 22)}},
         .after = {{"etc/x", noise(9000, 23)}, {"etc/TalvoroInstall.journal", "theirs"}},
         .ownName = "etc/TalvoroInstall.journal"},
        {.name = "AFolderAfterItsFiles",
         .target = "/",
         .before = {{"etc/dir/a", noise(9000, 24)}},
         .after = {{"etc/dir/a", noise(30000, 25)}, {"etc/dir/b", noise(30000, 26)}},
         .members = "--no-recursion $(find etc/dir -depth)",
         .folderMode = 0700},
        {.name = "OnAStickThenAFlash",
         .target = "/media/usb/picon/",
         .before = {{"1_0_1.png", noise(40000, 27)}, {"2_0_1.png", noise(3000, 28)}, {"4_0_1.png", "kept"}},
         .after = {{"1_0_1.png", noise(30000, 29)}, {"2_0_1.png", noise(30000, 30)}, {"3_0_1.png", noise(30000, 31)}},
         .flashed = true},
        {.name = "OnAStickChangedElsewhere",
         .target = "/media/usb/picon/",
         .before = {{"1_0_1.png", noise(40000, 32)}, {"2_0_1.png", noise(3000, 33)}},
         .after = {{"1_0_1.png", noise(30000, 34)}, {"2_0_1.png", noise(30000, 35)}, {"3_0_1.png", noise(30000, 36)}},
         .changed = {{"2_0_1.png", noise(90000, 37)}, {"3_0_1.png", noise(90000, 38)}}},
    };
}

// SetUp() packs the archive once per kind; each round then calls layOut(), so that no round starts
// from what the last one left. The tests work on fixed paths of the real tree, /bin/tar among
// them, and so can't run side by side.
class Unpacking : public TestWithParam<Kind> {
protected:
    void SetUp() override {
        const Kind& kind = GetParam();
        // Files of the kind before this one would otherwise be packed too, since most archives are
        // made from whatever lies here.
        fs::remove_all("/tmp/packed");
        fs::create_directories("/tmp/packed");
        for (const auto& [path, content] : kind.after) {
            fs::create_directories(fs::path("/tmp/packed/" + path).parent_path());
            ASSERT_TRUE(common::writeFile("/tmp/packed/" + path, content));
        }
        fs::create_directories(fs::path(archive).parent_path());
        // A whole restore holds "./", and with it the folders on the way; so does a picon set, whose folder tar gives
        // the archive's mode.
        const bool whole = kind.name == "WholeRestore" || kind.name == "IntoAPiconFolder";
        fs::permissions("/tmp/packed", fs::perms(kind.name == "IntoAPiconFolder" ? 0700 : 0755));
        for (const auto& [path, content] : kind.after)
            fs::permissions(fs::path("/tmp/packed/" + path).parent_path(), fs::perms(kind.folderMode));
        // Has to follow the loop: for files at the top, as picons are, the parent that the loop
        // sets is /tmp/packed itself, which would then keep 0755 instead of the 0700 that the
        // picon kind checks.
        fs::permissions("/tmp/packed", fs::perms(kind.name == "IntoAPiconFolder" ? 0700 : 0755));
        for (const auto& [link, file] : kind.links) {
            // usr/bin/tool-1.2 has no content of its own and is linked here, so tar packs it as a
            // hard link. etc/h2 has, and is already written as a separate file.
            if (kind.after.contains(file) && !kind.after.contains(link))
                fs::create_hard_link("/tmp/packed/" + file, "/tmp/packed/" + link);
        }
        const std::string members = whole ? "." : !kind.members.empty() ? kind.members : "$(find . -type f)";
        ASSERT_TRUE(common::runShell("cd /tmp/packed && tar -czf " + archive + " " + members).ok());
        ASSERT_TRUE(common::runShell("gzip -dc " + archive + " >/tmp/stream").ok());
        streamSize = *common::fileSize("/tmp/stream");
        for (const auto& [path, content] : kind.after)
            paths.insert(kind.target + path);
        for (const auto& [path, content] : kind.before)
            paths.insert(kind.target + path);
        for (const auto& [link, file] : kind.links)
            paths.insert(kind.target + link);
        // Only here does the archive name the folder and give it a mode worth comparing.
        if (!kind.members.empty() && kind.folderMode != 0755)
            paths.insert(kind.target + "etc/dir");
        // None of these exists before a job; layOut() removes them, so one found later was made by
        // the start.
        for (const auto& [path, content] : kind.changed)
            paths.insert(kind.target + path + ".old");
        // In the flashed kind the flash's journal is taken away before the start, so nothing there
        // tells how to put this list back, and it isn't compared.
        if (!kind.flashed)
            paths.insert(installed);
        // This archive holds "./", so the folder's own mode changes with the job and must come
        // back with it.
        if (kind.name == "IntoAPiconFolder")
            paths.insert("/media/hdd/picon");
    }

    // Runs after a failed assertion as well, so a test that follows doesn't meet the script that
    // stands in for tar.
    void TearDown() override { realTar(); }

    static void realTar() {
        // create_symlink() throws when the name is taken, so whatever stands there goes first.
        // Busybox acts as tar because it is called by that name.
        fs::remove("/bin/tar");
        fs::create_symlink("/run/box/bin/busybox", "/bin/tar");
    }

    /// Lays out the files that stand before the unpacking, and reads them.
    std::map<std::string, std::string> layOut() {
        const Kind& kind = GetParam();
        // For the picon kind this takes the whole folder, which is then made anew with its usual
        // mode, not the one a former round gave it.
        for (const std::string& path : paths)
            fs::remove_all(path);
        // Clears the pictures for every kind, also those that `paths` doesn't name, so that a
        // spinner round finds only its own.
        for (const std::string& name : common::listFolder(spinner)) {
            if (name.starts_with("wait"))
                fs::remove_all(spinner + name);
        }
        for (const auto& [path, content] : kind.before) {
            fs::create_directories(fs::path(kind.target + path).parent_path());
            common::writeFile(kind.target + path, content);
        }
        // Comes after the files, since a hard link needs its file to exist.
        for (const auto& [link, file] : kind.links)
            fs::create_hard_link(kind.target + file, kind.target + link);
        common::writeFile(installed, "earlier\n");
        return readAll();
    }

    std::map<std::string, std::string> readAll() {
        std::map<std::string, std::string> readings;
        for (const std::string& path : paths)
            readings[path] = reading(path);
        return readings;
    }

    /// As the archive has it.
    std::map<std::string, std::string> expected(const std::map<std::string, std::string>& before) {
        const Kind& kind = GetParam();
        // Starting from the old readings, every path that the job doesn't touch is expected to
        // stay as it was.
        std::map<std::string, std::string> after = before;
        // The removal is applied before the archive's files: wait1.png and wait9.png both become
        // missing, then wait1.png and wait2.png get their new content, and busy.png keeps its old
        // one.
        if (kind.spinner) {
            for (auto& [path, content] : after) {
                if (fs::path(path).filename().string().starts_with("wait"))
                    content = "missing";
            }
        }
        for (const auto& [path, content] : kind.after)
            after[kind.target + path] = content;
        if (!kind.restore && !kind.flashed)
            after[installed] = "earlier\nentry\n";
        // A linked name reads as its file does afterwards: usr/bin/tool-1.2 gets the new content
        // of usr/bin/tool. It needs the archive's files to be filled in already.
        for (const auto& [link, file] : kind.links) {
            if (!kind.after.contains(link))
                after[kind.target + link] = after[kind.target + file];
        }
        if (!kind.members.empty() && kind.folderMode != 0755)
            after[kind.target + "etc/dir"] = "folder " + std::to_string(kind.folderMode);
        // The job is refused before tar runs, so whatever was filled in above doesn't count.
        if (kind.ownName)
            return before;
        if (kind.name == "IntoAPiconFolder")
            after["/media/hdd/picon"] = reading("/tmp/packed");
        return after;
    }

    /// Has the box's tar stop after `bytes` of the stream: cut, or with a full flash.
    static void tarStopsAt(std::uint64_t bytes, bool cut) {
        // $PPID is the process that called tar. Killing it leaves it no chance to undo anything,
        // as when the power goes, and the sleep keeps the script from returning first. The other
        // ending is a plain failure that the caller can answer.
        const std::string stop =
            cut ? "kill -9 $PPID; sleep 10" : "echo 'tar: write error: No space left on device' >&2; exit 1";
        // The link must go first, so that the script isn't written through it into busybox itself.
        fs::remove("/bin/tar");
        // With the arguments -xzf, archive, -C and target, "$4" is the target, so this depends on
        // their order in the call. Busybox is named by its full path because /bin/tar is now this
        // very script. Even when all bytes are passed on, the stop follows, so the caller never
        // sees a success.
        common::writeFile("/bin/tar", "#!/run/box/bin/busybox sh\nhead -c " + std::to_string(bytes) +
                                          " /tmp/stream | /run/box/bin/busybox tar -x -C \"$4\"\n" + stop + "\n");
        fs::permissions("/bin/tar", fs::perms(0755));
    }

    /// Runs the unpacking as the plugin does, up to where tar stops.
    void unpack() {
        const Kind& kind = GetParam();
        if (kind.restore) {
            const newfirms::UpdaterLog log("/media/hdd/backup/");
            // The result is dropped because most rounds make it fail; what counts is how the paths
            // read after the start.
            std::ignore = newfirms::restoreBackup(archive, log);
            return;
        }
        common::Unpacking job(installJournal);
        const auto members = common::readTarMembers(archive);
        // begin() and prepare() return an error or nothing, hence the negation. Both come before
        // the first change to the tree, so that the journal knows what to put back. An ASSERT here
        // leaves only unpack(), not the test that called it.
        ASSERT_TRUE(members && !job.begin("entry.tar"));
        const auto error = job.prepare(*members, kind.target);
        // Returns without finish() or undo(), leaving it to the start to clear whatever journal
        // the refused job has.
        if (kind.ownName) {
            ASSERT_TRUE(error && error->kind == common::UnpackingError::Kind::OwnName);
            EXPECT_EQ(error->path, *kind.ownName);
            return;
        }
        ASSERT_FALSE(error);
        if (kind.spinner) {
            for (const std::string& name : common::listFolder(spinner)) {
                if (name.starts_with("wait")) {
                    // Going through the job, not fs::remove(), is what lets wait9.png return,
                    // which no archive member replaces.
                    ASSERT_TRUE(job.remove(spinner + name));
                }
            }
        }
        const bool unpacked = common::run({"tar", "-xzf", archive, "-C", kind.target}).ok();
        // The order matters: the list gets its new entry only once tar has ended well, and
        // finish() comes last. A failure of any of the three leads to the undo, which takes back
        // the list along with the files.
        if (unpacked && job.write(installed, "earlier\nentry\n") && !job.finish())
            return;
        job.undo();
    }

    /// Before the next start: the flash is made anew, or the user changes the stick on a computer.
    void changeElsewhere() {
        const Kind& kind = GetParam();
        // Only the flash's journal goes; the one on the stick has to be enough to put the picons
        // back.
        if (kind.flashed)
            fs::remove(installJournal);
        for (const auto& [path, content] : kind.changed) {
            // Removing first makes the user's file a new one, so that writing it can't alter an
            // old file still kept under a second name.
            fs::remove(kind.target + path);
            common::writeFile(kind.target + path, content);
        }
    }

    /// The next start.
    static void start() {
        // Stands for what the plugin does at each start, for both journals, whichever kind of job
        // ran.
        common::Unpacking::settle(installJournal);
        newfirms::undoCutRestore();
    }

    // The absolute paths that are compared. layOut() also deletes each of them, so a path added
    // here is wiped in every round.
    std::set<std::string> paths;
    std::uint64_t streamSize = 0;
};

// Eighteen rounds, two ways of stopping at nine places, and then one run without a stop. Each
// round lays out the tree, stops the job, starts again and compares.
TEST_P(Unpacking, LeavesEachPathAsBeforeOrAsAfterWhereverItStops) {
    for (const bool cut : {true, false}) {
        for (int eighth = 0; eighth <= 8; ++eighth) {
            // Multiplying before dividing makes the last round the whole stream: for 10240 bytes
            // the places are 0, 1280, 2560 and so on up to 10240.
            const std::uint64_t bytes = streamSize * eighth / 8;
            SCOPED_TRACE((cut ? "cut at " : "flash full at ") + std::to_string(bytes) + " of " +
                         std::to_string(streamSize));
            const auto before = layOut();
            const auto after = expected(before);
            tarStopsAt(bytes, cut);
            if (cut) {
                // The script kills the process that called it, so the job needs one of its own.
                // Failed checks in the child don't count in this process; the rounds with a full
                // flash run unpack() here, where they do.
                const pid_t child = fork();
                if (child == 0) {
                    unpack();
                    // Leaves without the exit handlers and buffers that the child shares with the
                    // test program, and without going on with the rounds itself.
                    _exit(0);
                }
                int status = 0;
                waitpid(child, &status, 0);
                // Shows that the job really got as far as tar. A refused archive never does, so
                // its child ends normally.
                ASSERT_TRUE(WIFSIGNALED(status) || GetParam().ownName) << "the power was cut";
            } else {
                unpack();
            }
            // The archive is gone by the next start: only a put-back helps then.
            if (eighth % 2 == 1)
                fs::rename(archive, archive + ".away");
            // The start must not meet the script, which in a cut round would kill the test itself.
            realTar();
            changeElsewhere();
            start();
            // Put back for the rounds that follow, since SetUp() packs it only once.
            if (eighth % 2 == 1)
                fs::rename(archive + ".away", archive);
            auto now = readAll();
            for (const auto& [path, content] : GetParam().changed) {
                const std::string place = GetParam().target + path;
                EXPECT_EQ(now[place], content) << "what the user put there since stays";
                // When the job is put back at the start, the old file is kept beside it.
                const std::string old = now[place + ".old"];
                // For 3_0_1.png, which wasn't there before, both sides mean that no ".old" file
                // appears.
                EXPECT_TRUE(old == before.at(place) || old == "missing") << place;
                // That 1_0_1.png reads as before shows that the job was put back at the start.
                // Then the old 2_0_1.png, 3000 bytes long, must lie beside the user's 90000. With
                // a full flash the undo ran before the user's change, so there is nothing to keep
                // beside it.
                if (cut && before.at(place) != "missing" &&
                    now.at(GetParam().target + "1_0_1.png") == before.at(GetParam().target + "1_0_1.png")) {
                    EXPECT_EQ(old, before.at(place));
                }
                // Both are checked by now and match neither state of the job, so they are left out
                // of the comparison as a whole.
                now.erase(place);
                now.erase(place + ".old");
            }
            // Comparing two maps also compares their keys, so the paths erased from `now` have to
            // go from the other side too.
            const auto only = [&](std::map<std::string, std::string> readings) {
                std::erase_if(readings, [&](const auto& reading) { return !now.contains(reading.first); });
                return readings;
            };
            const bool asBefore = now == only(before);
            for (const auto& [path, reads] : now)
                EXPECT_TRUE(reads == before.at(path) || reads == after.at(path))
                    << path << " reads " << reads.size() << " bytes";
            // The loop above would accept a mixture, one file old and another new; this doesn't.
            // It fails without naming a path, which the loop does.
            EXPECT_TRUE(asBefore || now == only(after)) << "one job is all or nothing";
            EXPECT_FALSE(common::Unpacking::waits(installJournal) || common::Unpacking::waits(restoreJournal));
            // The search doesn't cross file systems, so it names the disk and the stick as
            // starting points of their own.
            EXPECT_EQ(common::runShell(leftOver).output, "");
        }
    }
    // TearDown() hasn't run yet, but the last round has put the real tar back. The start after a
    // finished job must leave the new files as they are.
    const auto before = layOut();
    unpack();
    start();
    const auto after = expected(before);
    for (const auto& [path, reads] : readAll())
        EXPECT_TRUE(reads == after.at(path)) << path << " reads " << reads.size() << " bytes without a stop";
    EXPECT_EQ(common::runShell(leftOver).output, "");
}

INSTANTIATE_TEST_SUITE_P(Each, Unpacking, ValuesIn(kinds()), [](const auto& kind) { return kind.param.name; });

/// A journal as a power cut may leave it.
class Journal : public Test {
protected:
    // Each of the three fields ends in a NUL, also an empty one: a "done" record is "done", ".",
    // and nothing, 8 bytes in all with two NULs at its end.
    static std::string record(const std::string& kind, const std::string& path, const std::string& value) {
        return kind + '\0' + path + '\0' + value + '\0';
    }
};

TEST_F(Journal, ARecordCountsOnlyWithItsNul) {
    // An earlier restore left X.before-restore; this one moved X to X.before-restore~, but its record was torn.
    const std::string whole =
        record("job", "/media/hdd/backup/gone.tar.gz", "") + record("aside", "/opt/x", "/opt/x.before-restore~");
    // Cuts from the last NUL alone down to an empty journal. With two bytes gone the value reads
    // "/opt/x.before-restore", which is a real file of the earlier restore; following it would put
    // "older" in the place of the user's folder.
    for (std::size_t torn = 1; torn <= whole.size(); ++torn) {
        SCOPED_TRACE(torn);
        fs::remove_all("/opt");
        fs::create_directories("/opt/x");
        common::writeFile("/opt/x/mine", "mine");
        common::writeFile("/opt/x.before-restore", "older");
        common::writeFile(restoreJournal, whole.substr(0, whole.size() - torn));
        newfirms::undoCutRestore();
        EXPECT_EQ(common::readFile("/opt/x/mine"), "mine");
        EXPECT_EQ(common::readFile("/opt/x.before-restore"), "older");
    }
    // A record whose last NUL is missing counts for nothing, even where its value is empty: what it would remove
    // stays, and a job that it would end counts as cut short.
    fs::create_directories("/opt");
    common::writeFile("/opt/mine", "mine");
    common::writeFile("/opt/new", "new");
    common::writeFile("/opt/new.before-unpacking", "old");
    // Were they counted, the first would delete /opt/mine and the second would leave the new file
    // in place. Dropping the last byte leaves each with its kind and path whole.
    for (const std::string& last : {record("added", "opt/mine", ""), record("done", ".", "")}) {
        SCOPED_TRACE(last.substr(0, last.find('\0')));
        const std::string journal =
            record("job", "entry.tar", "9") + record("kept", "opt/new", "opt/new.before-unpacking") + last;
        common::writeFile(installJournal, journal.substr(0, journal.size() - 1));
        const auto settled = common::Unpacking::settle(installJournal);
        ASSERT_TRUE(settled);
        EXPECT_FALSE(settled->done);
        EXPECT_EQ(common::readFile("/opt/mine"), "mine");
        EXPECT_EQ(common::readFile("/opt/new"), "old") << "put back, as a job cut short";
        // The put-back has used up both files, so the second record needs them laid out again.
        common::writeFile("/opt/new", "new");
        common::writeFile("/opt/new.before-unpacking", "old");
    }
    for (const char* made : {"/opt/mine", "/opt/new", "/opt/new.before-unpacking"})
        fs::remove(made);
    const std::string folder = record("folder", "opt", "16877 0 1000");
    // Short of 1, 2 or 3 bytes, the value still ends in a readable number, 1000, 100 or 10. Only
    // the missing NUL tells that the record is torn, and the mode set here must stay.
    for (std::size_t torn = 1; torn < 4; ++torn) {
        fs::permissions("/opt", fs::perms(0700));
        common::writeFile(restoreJournal, folder.substr(0, folder.size() - torn));
        common::Unpacking::settle(restoreJournal);
        EXPECT_EQ(fs::status("/opt").permissions(), fs::perms(0700)) << torn;
    }
}

TEST_F(Journal, OfAJobDoneWaitsForItsDeviceWithoutPuttingAnythingBack) {
    // The job had ended well when the power went, and the stick it changed isn't there at this start.
    const std::string picon = "/media/usb/picon/1.png";
    // The "kept" record would put the old content back if the job counted as cut short; the "done"
    // record after it prevents that.
    common::writeFile(installJournal, record("job", "picons.tar", "7") + record("device", "/media/gone", "1") +
                                          record("kept", "etc/x", "etc/x.before-unpacking") + record("done", ".", ""));
    common::writeFile("/etc/x", "new");
    common::writeFile("/etc/x.before-unpacking", "old");
    EXPECT_TRUE(common::Unpacking::waits(installJournal));
    EXPECT_EQ(common::readFile("/etc/x.before-unpacking"), "old") << "asking changes nothing";
    const auto settled = common::Unpacking::settle(installJournal);
    ASSERT_TRUE(settled);
    EXPECT_TRUE(settled->done);
    // The job is done but not whole, because /media/gone can't be reached, and so the journal must
    // go on waiting.
    EXPECT_FALSE(settled->whole);
    EXPECT_TRUE(common::Unpacking::waits(installJournal));
    EXPECT_EQ(common::readFile("/etc/x"), "new");
    // It would otherwise still wait when the next test begins.
    fs::remove(installJournal);
}

TEST_F(Journal, ChangesNothingOffItsOwnFileSystemNorAboveItsTop) {
    // A stick brings a journal of its own, of no job of this receiver's, and the flash's names the stick's files.
    const std::string stickJournal = "/media/usb/TalvoroInstall.journal";
    fs::remove("/media/usb/way");
    fs::create_symlink("/etc", "/media/usb/way");
    for (const char* victim : {"/etc/victim1", "/etc/victim2", "/etc/victim3", "/media/usb/victim4"})
        common::writeFile(victim, "mine");
    // An "added" record asks for its file to be removed. Three ways lead off the stick here: an
    // absolute path, one that climbs with "..", and one through a link in a folder of the stick.
    common::writeFile(stickJournal, record("job", "elsewhere.tar", "1") + record("device", "/media/usb", "1") +
                                        record("added", "/etc/victim1", "") + record("added", "../etc/victim2", "") +
                                        record("added", "way/victim3", ""));
    // Relative to the flash's top this path is well formed, but it ends on another file system.
    common::writeFile(installJournal, record("job", "picons.tar", "2") + record("added", "media/usb/victim4", ""));
    common::Unpacking::settle(installJournal);
    for (const char* victim : {"/etc/victim1", "/etc/victim2", "/etc/victim3", "/media/usb/victim4"})
        EXPECT_EQ(common::readFile(victim), "mine") << victim;
    // Records that are refused must not keep the journal waiting, or each start would meet them
    // again.
    EXPECT_FALSE(common::Unpacking::waits(installJournal));
    fs::remove("/media/usb/way");
}

TEST_F(Journal, OfAFolderThatTheUserRemovedHoldsNothingBack) {
    const std::string journal = "/media/usb/TalvoroInstall.journal";
    // Neither the added file nor the second name exists, nor the folder they were in, so there is
    // nothing left to put back.
    common::writeFile(journal, record("job", "picons.tar", "7") + record("device", "/media/usb", "1") +
                                   record("added", "removed/2.png", "") +
                                   record("kept", "removed/1.png", "removed/1.png.before-unpacking"));
    common::Unpacking::settle(installJournal);
    EXPECT_FALSE(common::Unpacking::waits(installJournal));
}

TEST_F(Journal, OnADeviceIsPutBackOnceItsFlashJournalIsGone) {
    // A flash has taken the flash's journal of the job; the stick keeps its own.
    const std::string journal = "/media/usb/TalvoroInstall.journal";
    const std::string picon = "/media/usb/picon/1.png";
    fs::create_directories("/media/usb/picon");
    common::writeFile(picon, "torn");
    common::writeFile(picon + ".before-unpacking", "old");
    common::writeFile(journal, record("job", "picons.tar", "7") + record("device", "/media/usb", "1") +
                                   record("kept", "picon/1.png", "picon/1.png.before-unpacking"));
    // Asked about the flash's journal, which doesn't exist here, the answer still takes in the one
    // on the stick.
    EXPECT_TRUE(common::Unpacking::waits(installJournal));
    common::Unpacking::settle(installJournal);
    EXPECT_EQ(common::readFile(picon), "old");
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(common::Unpacking::waits(installJournal));
}

} // namespace

namespace {

// An archive that was refused gives an empty list, the same as one without members, so a caller
// that must tell them apart has to ask the optional itself.
std::vector<std::string> namesIn(const std::optional<std::vector<common::TarMember>>& members) {
    std::vector<std::string> names;
    for (const common::TarMember& member : members.value_or(std::vector<common::TarMember>()))
        names.push_back(member.path.string() + (member.folder ? "/" : ""));
    return names;
}

/// A tar archive of these files below /tmp/members/, as the box's tar makes it.
std::string tarOf(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::remove_all("/tmp/members");
    // Files are named one by one, so the archive holds them in the given order and has no entries
    // for their folders. The "-" sends it to the output, which is returned as bytes.
    std::vector<std::string> command{"tar", "-C", "/tmp/members", "-cf", "-"};
    for (const auto& [name, content] : files) {
        fs::create_directories(fs::path("/tmp/members/" + name).parent_path());
        common::writeFile("/tmp/members/" + name, content);
        command.push_back(name);
    }
    return common::run(command).output;
}

std::optional<std::vector<common::TarMember>> membersOf(const std::string& bytes, bool gzipped) {
    const std::string path = gzipped ? "/tmp/members.tar.gz" : "/tmp/members.tar";
    // Written plain in both cases. Gzip then replaces it with /tmp/members.tar.gz, and -f lets it
    // overwrite the one from the call before. A test below relies on that file being left there.
    common::writeFile("/tmp/members.tar", bytes);
    if (gzipped)
        common::run({"gzip", "-f", "/tmp/members.tar"});
    return common::readTarMembers(path);
}

} // namespace

TEST(TarMembers, AreGivenOnlyForAnArchiveThatReachesItsEnd) {
    const std::string whole = tarOf({{"etc/a", noise(1000, 1)}, {"etc/b", "0123456789"}});
    std::size_t end = 0; // The first end block.
    // Walks in blocks of 512 bytes, content included, so the files must not fill a block with
    // NULs. Here etc/a takes a header and two blocks, etc/b a header and one, which puts `end` at
    // 2560.
    while (end < whole.size() && whole.substr(end, 512).find_first_not_of('\0') != std::string::npos)
        end += 512;
    ASSERT_LT(end, whole.size());
    for (const bool gzipped : {false, true}) {
        SCOPED_TRACE(gzipped ? "gzipped" : "plain");
        EXPECT_THAT(namesIn(membersOf(whole, gzipped)), ElementsAre("etc/a", "etc/b"));
        // Cut at each eighth of a block: only a cut after an end block, at a block's edge, leaves it whole to tar.
        for (std::size_t cut = 0; cut < end + 1024; cut += 64) {
            SCOPED_TRACE(cut);
            // With `end` at 2560, the cut at 3072 keeps exactly one end block. At 2560 there is
            // none, and at 3136 a piece of the second one trails behind.
            const bool isWhole = cut == end + 512;
            EXPECT_EQ(membersOf(whole.substr(0, cut), gzipped).has_value(), isWhole);
        }
    }
}

TEST(TarMembers, AreGivenOnlyWhenTheGzipStreamIsWholeToo) {
    const std::string whole = tarOf({{"etc/a", noise(1000, 1)}});
    // Also leaves the packed file behind that is read and altered next, and shows that it was
    // accepted before.
    ASSERT_TRUE(membersOf(whole, true));
    // The archive is whole, but the sum at the end of the stream isn't its own.
    std::string packed = common::readFile("/tmp/members.tar.gz").value();
    // A gzip stream ends in a checksum and a length of four bytes each, so this turns one bit in
    // the first byte of the checksum.
    packed[packed.size() - 8] = static_cast<char>(packed[packed.size() - 8] ^ 1);
    common::writeFile("/tmp/members.tar.gz", packed);
    EXPECT_FALSE(common::readTarMembers("/tmp/members.tar.gz"));
}

TEST(TarMembers, GoOnAfterASingleEndBlock) {
    // Tar reads on after one empty block, so what follows it is unpacked too.
    const std::string first = tarOf({{"etc/a", "a"}});
    const std::string second = tarOf({{"etc/c", "c"}});
    std::size_t end = 0;
    while (first.substr(end, 512).find_first_not_of('\0') != std::string::npos)
        end += 512;
    // The first archive is kept up to one end block, 1536 bytes for a header, a block of content
    // and the empty one, and the second follows where its other end block would be.
    EXPECT_THAT(namesIn(membersOf(first.substr(0, end + 512) + second, false)), ElementsAre("etc/a", "etc/c"));
}
