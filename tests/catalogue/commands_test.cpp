/*
 * Calls the catalogue's and installer's functions directly and compares what they return or leave
 * on the box, without going through the screens. The first half is tables of input and expected
 * result for command splitting, picon folders, install plans and download bounds. The report tests
 * follow the text of a running install and the time limit of its script. The skin list tests share
 * a fixture that writes an old list. They then set the test server's reply, run descargaArchivo
 * and look at the list, its backups and the requests, so the order of replies and runs inside a
 * test matters.
 */
#include "catalogue/commands.h"
#include "catalogue/picons.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "install/plan.h"
#include "install/report.h"
#include "served.h"

#include <limits>

using namespace descargas;
using namespace testing;

namespace {

// The first row puts the quoting rules into one argument: an escaped space joins a and b, a
// backslash stays inside single quotes, and inside double quotes it goes before a quote but stays
// before f. An empty pair of quotes still gives an argument. A bar between two letters is plain
// text, while a bar glued to a word and followed by a space gives the error, even inside quotes.
// Trailing line feeds are dropped but a carriage return is kept, and an exit status of 3 is no
// error.
TEST(CommandLine, ItIsSplitLikeAShellsButNothingIsExpanded) {
    for (const auto& [command, output] :
         {std::pair{R"(printf [%s] a\ b 'c\d'"e\"\f" '' * $HOME ~ x|y)", R"([a b][c\de"\f][][*][$HOME][~][x|y])"},
          {"seq 100000 | sort -rn | head -n 2", "100000\n99999"},
          {R"(printf 'a\r\n\n\n')", "a\r"},
          {"sh -c 'echo out; exit 3'", "out"},
          {"echo 'a| b'", "Error 501"},
          {"echo a| | cat", "Error 501"},
          {"echo a\\", "Error 501"},
          {"no-such-program | echo a", "Error 501"},
          {R"(printf 'a\n\377\nb')", "Error 501"}})
        EXPECT_EQ(cargaosinfo(command), output) << command;
    // With the second argument set, a failure no longer gives the error text: what came before the
    // undecodable byte is kept, and a program that cannot start gives an empty string.
    EXPECT_EQ(cargaosinfo(R"(printf 'a\n\377\nb')", true), "a");
    EXPECT_EQ(cargaosinfo("no-such-program", true), "");
}

// A folder counts as in use once it holds a picon. While the two new folders are empty, the data
// folder leads although it has just been removed, and the configured /media/hdd/ is listed as it
// stands.
TEST(PiconFolders, TheOneInUseComesFirstAndNoneTwice) {
    const std::string data = "/usr/share/enigma2/picon/";
    gui::config::find("config.misc.picon_path")->setValue("/media/hdd/");
    ASSERT_TRUE(common::runShell("rm -rf " + data + "; mkdir /media/hdd/picon /media/usb/picon").ok());
    EXPECT_THAT(piconFolders(),
                ElementsAre(data, "/media/cf/picon/", "/media/usb/picon/", "/media/hdd/", "/tmp/picon/"));
    // An empty file is enough, since the name alone makes it a picon.
    common::writeFile("/media/hdd/picon/a.png", "");
    EXPECT_THAT(piconFolders(),
                ElementsAre("/media/hdd/picon/", data, "/media/cf/picon/", "/media/usb/picon/", "/tmp/picon/"));
    // Now two folders hold picons. The stick's goes first, and the disk's is still listed, further
    // down and once.
    common::writeFile("/media/usb/picon/a.png", "");
    EXPECT_THAT(piconFolders(), ElementsAre("/media/usb/picon/", data, "/media/cf/picon/", "/media/hdd/",
                                            "/media/hdd/picon/", "/tmp/picon/"));
}

// The rows fix the order of the checks: mrv counts even without a dot or with a digit after it,
// but a final .tar outranks it, so a.mrv.tar is unpacked without gzip. A .tar in the middle or in
// capitals doesn't count, which leaves the file to opkg.
TEST(InstallPlan, TheFileNameDecidesBetweenTarAndOpkg) {
    for (const auto& [file, start] : {std::pair{"a.mrv2", "tar -xzvf"},
                                      {"mrvpack", "tar -xzvf"},
                                      {"a.zel", "tar -xvf"},
                                      {"a.mrv.tar", "tar -xvf"},
                                      {"a.tar.gz", "opkg install"},
                                      {"A.TAR", "opkg install"}})
        EXPECT_THAT(common::join(planInstall({.file = file}).comando2, " "), StartsWith(start)) << file;
}

TEST(InstallPlan, ADownloadGrowsToTwiceItsListedSizeAndAMebibyteMoreAndLeavesTheRoomToWork) {
    constexpr std::uint64_t mebibyte = 1 << 20;
    // The largest value has two roles here: as a bound it means no limit, and as a room it checks
    // that taking off a tenth doesn't overflow. The largest listed size would pass 64 bits when
    // doubled and enlarged, so its bound is held at this value too.
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // What each room leaves: 16 MiB are kept, or a tenth when that is more.
    const std::vector<std::pair<common::Room, std::uint64_t>> rooms{{{1000 * mebibyte, 900 * mebibyte}, 800 * mebibyte},
                                                                    {{100 * mebibyte, 50 * mebibyte}, 34 * mebibyte},
                                                                    {{100 * mebibyte, 16 * mebibyte + 1}, 1},
                                                                    {{100 * mebibyte, 16 * mebibyte}, 0},
                                                                    {{100 * mebibyte, 0}, 0},
                                                                    {{}, 0},
                                                                    {{most, most}, most - most / 10}};
    // What each listed size allows; a size that isn't one allows any.
    const std::vector<std::pair<std::int64_t, std::uint64_t>> sizes{
        {2640, 5280 + mebibyte},
        {1, 2 + mebibyte},
        {300 * mebibyte, 601 * mebibyte},
        {0, most},
        {-1, most},
        {std::int64_t{1} << 62U, (std::uint64_t{1} << 63U) + mebibyte},
        {std::numeric_limits<std::int64_t>::max(), most},
        {std::numeric_limits<std::int64_t>::min(), most}};
    // The smaller of the two limits decides. A listed 2640 bytes allows 1053856, which holds where
    // 34 MiB are left, but where the room leaves 1 byte the bound is 1.
    for (const auto& [room, left] : rooms) {
        for (const auto& [listed, allowed] : sizes)
            EXPECT_EQ(downloadBound(listed, room), std::min(left, allowed))
                << room.size << ' ' << room.free << ' ' << listed;
    }
}

TEST(InstallReport, TheWaitingLinesDotsGoRound) {
    std::string report = "text" + waitingLine();
    for (const std::string dots : {"", ".", "..", "..."}) {
        report = advanceWaitingLine(report);
        EXPECT_EQ(report, "text...\n   Wait" + dots + '\n');
        // The settled text is the same however many dots the line has. It isn't assigned back,
        // because the next turn has to advance the live line.
        EXPECT_EQ(settleMarks(report), "text...\n   ...\n   ...");
    }
}

// The limit of 50 ms ends a script that would sleep for 1000 seconds. The script file is removed
// on this path as well, so it can't be run again by a later install.
TEST(InstallReport, AScriptThatNeverEndsIsStopped) {
    common::writeFile("/tmp/script", "sleep 1000");
    const ScriptResult result = runPostInstall("/tmp/script", std::chrono::milliseconds(50));
    EXPECT_TRUE(result.timedOut);
    EXPECT_THAT(result.report, HasSubstr("TIMEOUT!!!"));
    EXPECT_FALSE(common::fileExists("/tmp/script"));
}

class SkinList : public Served {
protected:
    // The body may use `list` although it is declared further down, as members are initialised
    // before the constructor's body runs.
    SkinList() { common::writeFile(list, "old"); }

    // The contents of all backups are joined, so a result of "old" also proves that there is just
    // one.
    static std::string backups() { return common::runShell("cat " + suite + "skin_list.back.[0-9]*").output; }

    static inline const std::string suite = "/usr/lib/enigma2/python/Plugins/Extensions/morvoMenu/";
    const std::string list = suite + "skin_list.conf";
    const std::string path = "screenshd/skin_list.conf";
};

// None of the first three runs may touch the list: one reply lacks the end mark, one is too long,
// one breaks off. The single backup at the end shows that the failed runs made none.
TEST_F(SkinList, OnlyAWholeOneReplacesTheOldWhichBecomesABackup) {
    server.setReply(path, {200, "no mark"});
    descargaArchivo();
    server.setReply(path, {200, std::string(5 << 20, 'x') + "#end"});
    descargaArchivo();
    // The mark arrives before the connection is cut, so finding it isn't proof that the whole list
    // came.
    server.setReply(path, {200, "#end, and more that never arrives"});
    server.cut(path);
    descargaArchivo();
    EXPECT_EQ(common::readFile(list), "old");

    server.restore(path);
    descargaArchivo();
    EXPECT_EQ(common::readFile(list), server.usualReply(path).body);
    EXPECT_EQ(backups(), "old");
}

// A folder under the name of the temporary file makes writing the new list fail. The download then
// stays in /tmp, and the old list is still in place.
TEST_F(SkinList, TheOldOneStaysWhenTheNewOneCannotBeWritten) {
    ASSERT_TRUE(common::runShell("mkdir " + list + ".new~").ok());
    descargaArchivo();
    EXPECT_TRUE(common::fileExists("/tmp/skin_list.conf"));
    EXPECT_EQ(common::readFile(list), "old");
}

// Pasted into a shell command, the quote in the address would end the argument and run touch. One
// request and no /tmp/ran show that the address was passed on whole.
TEST_F(SkinList, TheAddressIsOneArgument) {
    state().server.value += "/';touch /tmp/ran;'";
    descargaArchivo();
    EXPECT_THAT(server.requests("skin_list.conf"), SizeIs(1));
    EXPECT_FALSE(common::fileExists("/tmp/ran"));
}

} // namespace
