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

const std::string installJournal = "/etc/TalvoroInstall.journal";
const std::string restoreJournal = "/etc/TalvoroRestore.journal";
const std::string spinner = "/usr/share/enigma2/skin_default/spinner/";
const std::string installed =
    "/usr/lib/enigma2/python/Plugins/Extensions/morvoMenu/mrvPlugins/descargasMRV/updated.txt";
const std::string archive = "/media/hdd/backup/Talvorobackup_demobox.tar.gz";

std::string noise(std::size_t size, unsigned seed) {
    std::string bytes;
    for (unsigned state = seed; bytes.size() < size; state = state * 1103515245U + 12345U)
        bytes += static_cast<char>(state >> 16U);
    return bytes;
}

/// What a path reads as: its content, a link's target, a folder's mode, or nothing.
std::string reading(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found)
        return "missing";
    if (status.type() == fs::file_type::symlink)
        return "link " + fs::read_symlink(path).string();
    if (status.type() == fs::file_type::directory)
        return "folder " + std::to_string(static_cast<int>(status.permissions()));
    return common::readFile(path).value_or("unreadable");
}

/// One kind of unpacking: where its files lie before, what its archive holds, and how it runs.
struct Kind {
    std::string name;
    std::string target;                        ///< Where the archive is unpacked.
    std::map<std::string, std::string> before; ///< Files there before, by path below `target`.
    std::map<std::string, std::string> after;  ///< The archive's files, by path below `target`.
    bool restore = false;
    bool spinner = false;
    friend void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }
};

std::vector<Kind> kinds() {
    const std::map<std::string, std::string> channels{{"etc/enigma2/lamedb", noise(90000, 1)},
                                                      {"etc/enigma2/bouquets.tv", "#NAME new\n"},
                                                      {"etc/enigma2/lists/new.tv", noise(30000, 2)}};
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
    };
}

class Unpacking : public TestWithParam<Kind> {
protected:
    void SetUp() override {
        const Kind& kind = GetParam();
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
        const std::string members = whole ? "." : "$(cd /tmp/packed && find . -type f)";
        ASSERT_TRUE(common::runShell("cd /tmp/packed && tar -czf " + archive + " " + members).ok());
        ASSERT_TRUE(common::runShell("gzip -dc " + archive + " >/tmp/stream").ok());
        streamSize = *common::fileSize("/tmp/stream");
        for (const auto& [path, content] : kind.after)
            paths.insert(kind.target + path);
        for (const auto& [path, content] : kind.before)
            paths.insert(kind.target + path);
        paths.insert(installed);
        if (kind.name == "IntoAPiconFolder")
            paths.insert("/media/hdd/picon");
    }

    void TearDown() override { realTar(); }

    static void realTar() {
        fs::remove("/bin/tar");
        fs::create_symlink("/run/box/bin/busybox", "/bin/tar");
    }

    /// Lays out the files that stand before the unpacking, and reads them.
    std::map<std::string, std::string> layOut() {
        const Kind& kind = GetParam();
        for (const std::string& path : paths)
            fs::remove_all(path);
        for (const std::string& name : common::listFolder(spinner)) {
            if (name.starts_with("wait"))
                fs::remove_all(spinner + name);
        }
        for (const auto& [path, content] : kind.before) {
            fs::create_directories(fs::path(kind.target + path).parent_path());
            common::writeFile(kind.target + path, content);
        }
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
        std::map<std::string, std::string> after = before;
        if (kind.spinner) {
            for (auto& [path, content] : after) {
                if (fs::path(path).filename().string().starts_with("wait"))
                    content = "missing";
            }
        }
        for (const auto& [path, content] : kind.after)
            after[kind.target + path] = content;
        if (!kind.restore)
            after[installed] = "earlier\nentry\n";
        if (kind.name == "IntoAPiconFolder")
            after["/media/hdd/picon"] = reading("/tmp/packed");
        return after;
    }

    /// Has the box's tar stop after `bytes` of the stream: cut, or with a full flash.
    static void tarStopsAt(std::uint64_t bytes, bool cut) {
        const std::string stop =
            cut ? "kill -9 $PPID; sleep 10" : "echo 'tar: write error: No space left on device' >&2; exit 1";
        fs::remove("/bin/tar");
        common::writeFile("/bin/tar", "#!/run/box/bin/busybox sh\nhead -c " + std::to_string(bytes) +
                                          " /tmp/stream | /run/box/bin/busybox tar -x -C \"$4\"\n" + stop + "\n");
        fs::permissions("/bin/tar", fs::perms(0755));
    }

    /// Runs the unpacking as the plugin does, up to where tar stops.
    void unpack() {
        const Kind& kind = GetParam();
        if (kind.restore) {
            const newfirms::UpdaterLog log("/media/hdd/backup/");
            std::ignore = newfirms::restoreBackup(archive, log);
            return;
        }
        common::Unpacking job(installJournal);
        const auto members = common::readTarMembers(archive);
        ASSERT_TRUE(members && job.begin("entry.tar") && job.prepare(*members, kind.target));
        if (kind.spinner) {
            for (const std::string& name : common::listFolder(spinner)) {
                if (name.starts_with("wait")) {
                    ASSERT_TRUE(job.remove(spinner + name));
                }
            }
        }
        const bool unpacked = common::run({"tar", "-xzf", archive, "-C", kind.target}).ok();
        if (unpacked && job.write(installed, "earlier\nentry\n") && job.finish())
            return;
        job.undo();
    }

    /// The next start.
    static void start() {
        common::Unpacking::settle(installJournal);
        newfirms::undoCutRestore();
    }

    std::set<std::string> paths;
    std::uint64_t streamSize = 0;
};

TEST_P(Unpacking, LeavesEachPathAsBeforeOrAsAfterWhereverItStops) {
    for (const bool cut : {true, false}) {
        for (int eighth = 0; eighth <= 8; ++eighth) {
            const std::uint64_t bytes = streamSize * eighth / 8;
            SCOPED_TRACE((cut ? "cut at " : "flash full at ") + std::to_string(bytes) + " of " +
                         std::to_string(streamSize));
            const auto before = layOut();
            const auto after = expected(before);
            tarStopsAt(bytes, cut);
            if (cut) {
                const pid_t child = fork();
                if (child == 0) {
                    unpack();
                    _exit(0);
                }
                int status = 0;
                waitpid(child, &status, 0);
                ASSERT_TRUE(WIFSIGNALED(status)) << "the power was cut";
            } else {
                unpack();
            }
            // The archive is gone by the next start: only a put-back helps then.
            if (eighth % 2 == 1)
                fs::rename(archive, archive + ".away");
            realTar();
            start();
            if (eighth % 2 == 1)
                fs::rename(archive + ".away", archive);
            const auto now = readAll();
            const bool asBefore = now == before;
            for (const auto& [path, reads] : now)
                EXPECT_TRUE(reads == before.at(path) || reads == after.at(path))
                    << path << " reads " << reads.size() << " bytes";
            EXPECT_TRUE(asBefore || now == after) << "one job is all or nothing";
            EXPECT_FALSE(fs::exists(installJournal) || fs::exists(restoreJournal));
            EXPECT_EQ(common::runShell("find / /media/hdd -xdev -name '*.before-unpacking*'").output, "");
        }
    }
    const auto before = layOut();
    unpack();
    start();
    EXPECT_EQ(readAll(), expected(before)) << "without a stop";
}

INSTANTIATE_TEST_SUITE_P(Each, Unpacking, ValuesIn(kinds()), [](const auto& kind) { return kind.param.name; });

/// A journal as a power cut may leave it.
class Journal : public Test {
protected:
    static std::string record(const std::string& kind, const std::string& path, const std::string& value) {
        return kind + '\0' + path + '\0' + value + '\0';
    }
};

TEST_F(Journal, ARecordCountsOnlyWithItsNul) {
    // An earlier restore left X.before-restore; this one moved X to X.before-restore~, but its record was torn.
    const std::string whole =
        record("job", "/media/hdd/backup/gone.tar.gz", "") + record("aside", "/opt/x", "/opt/x.before-restore~");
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
    const std::string folder = record("folder", "/opt", "16877 0 1000");
    for (std::size_t torn = 1; torn < 4; ++torn) {
        fs::permissions("/opt", fs::perms(0700));
        common::writeFile(restoreJournal, folder.substr(0, folder.size() - torn));
        common::Unpacking::settle(restoreJournal);
        EXPECT_EQ(fs::status("/opt").permissions(), fs::perms(0700)) << torn;
    }
}

TEST_F(Journal, StaysWhileWhatItPutsBackCannotBeReached) {
    // The picon folder's device isn't mounted at this start.
    common::writeFile(installJournal,
                      record("job", "picons.tar", "") +
                          record("kept", "/media/gone/picon/1.png", "/media/gone/picon/1.png.before-unpacking"));
    const auto settled = common::Unpacking::settle(installJournal);
    ASSERT_TRUE(settled);
    EXPECT_FALSE(settled->whole);
    EXPECT_TRUE(fs::exists(installJournal));
    fs::remove(installJournal);
}

} // namespace

namespace {

std::vector<std::string> namesIn(const std::optional<std::vector<common::TarMember>>& members) {
    std::vector<std::string> names;
    for (const common::TarMember& member : members.value_or(std::vector<common::TarMember>()))
        names.push_back(member.path.string() + (member.folder ? "/" : ""));
    return names;
}

/// A tar archive of these files below /tmp/members/, as the box's tar makes it.
std::string tarOf(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::remove_all("/tmp/members");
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
    common::writeFile("/tmp/members.tar", bytes);
    if (gzipped)
        common::run({"gzip", "-f", "/tmp/members.tar"});
    return common::readTarMembers(path);
}

} // namespace

TEST(TarMembers, AreGivenOnlyForAnArchiveThatReachesItsEnd) {
    const std::string whole = tarOf({{"etc/a", noise(1000, 1)}, {"etc/b", "0123456789"}});
    std::size_t end = 0; // The first end block.
    while (end < whole.size() && whole.substr(end, 512).find_first_not_of('\0') != std::string::npos)
        end += 512;
    ASSERT_LT(end, whole.size());
    for (const bool gzipped : {false, true}) {
        SCOPED_TRACE(gzipped ? "gzipped" : "plain");
        EXPECT_THAT(namesIn(membersOf(whole, gzipped)), ElementsAre("etc/a", "etc/b"));
        // Cut at each eighth of a block: only a cut after an end block, at a block's edge, leaves it whole to tar.
        for (std::size_t cut = 0; cut < end + 1024; cut += 64) {
            SCOPED_TRACE(cut);
            const bool isWhole = cut == end + 512;
            EXPECT_EQ(membersOf(whole.substr(0, cut), gzipped).has_value(), isWhole);
        }
    }
}

TEST(TarMembers, GoOnAfterASingleEndBlock) {
    // Tar reads on after one empty block, so what follows it is unpacked too.
    const std::string first = tarOf({{"etc/a", "a"}});
    const std::string second = tarOf({{"etc/c", "c"}});
    std::size_t end = 0;
    while (first.substr(end, 512).find_first_not_of('\0') != std::string::npos)
        end += 512;
    EXPECT_THAT(namesIn(membersOf(first.substr(0, end + 512) + second, false)), ElementsAre("etc/a", "etc/c"));
}
