/*
 * Plays through a restore wizard on a simulated box: a test packs an archive, starts the box,
 * presses keys and lets time pass, then judges the result by the screen, the log and the files.
 * Scripts put in the place of programs such as tar, opkg and the networking script make a step
 * fail, hang or kill the process that called it. What the archive holds and which programs are
 * replaced has to be settled before the step that uses them. The tests that cut a restore short
 * start the box a second time and compare its files with a picture taken before.
 */
#include "restore_scenario.h"

#include <map>
#include <sstream>

namespace {

TEST_F(Restore, RunsOnlyAtAFirstStartOrWhenForcedAndOnlyWithAnArchive) {
    boot();
    EXPECT_EQ(screen(), "Home") << "a first start without an archive";
    pack();
    // The archive is there now, but the box has already started once, so the archive alone no
    // longer opens the wizard.
    boot();
    EXPECT_EQ(screen(), "Home") << "a later start";
    // An empty file is enough, since it is the presence of this file that forces the wizard.
    write("/etc/forzar-Talvoro.info", "");
    boot();
    EXPECT_EQ(screen(), "FirstUpdate");
    EXPECT_EQ(view().title, "Talvoro autorestore");
}

TEST_F(Restore, CountsDownAndStartsByItself) {
    pack();
    firstStart();
    EXPECT_THAT(text("text"), testing::MatchesRegex("Found Talvoro backup file\n" + ownArchive +
                                                    " \\([0-9]+ bytes\\)\n->Date: [A-Z].*:..\nPress .*"));
    // The closing $ pins the end of the log, so nothing may follow the version line while the
    // wizard is still waiting.
    EXPECT_THAT(log(), testing::ContainsRegex("REBOOT\n\n\\*{19} x \\*{16}\n\\*{11} RESTORE MODE \\*{13}\n\n[^\n]+\n\n"
                                              "BACKUP \\[/media/hdd/backup/\\]\nNEW VERSION\\[7.3.001\\]\n$"));
    EXPECT_EQ(text("key_green"), "Continue");
    // The odd half keeps the checks away from the moments at which the label changes: it shows 35
    // here, and 33 later 35 - 33 = 2.
    wait(1.5);
    EXPECT_EQ(text("key_green"), "Continue(35)");
    wait(33);
    EXPECT_EQ(text("key_green"), "Continue(2)");

    // Where a 1 might be expected, the key has already gone and the arrow has taken its place.
    wait(1);
    EXPECT_FALSE(view().visible("key_green"));
    EXPECT_TRUE(view().visible("flecha"));
    wait(2);
    EXPECT_THAT(text("text"), StartsWith("Restoring backup data. Please Wait...\n->File: " + ownArchive + " ("));
    // The message is up before anything is unpacked; the channel list follows within the next
    // wait.
    EXPECT_FALSE(exists(channels));
    wait(1);
    EXPECT_THAT(text("text"), EndsWith("\n\nFinish restoration. Please wait..."));
    EXPECT_EQ(read(channels), "#NAME Mine\n");
}

TEST_F(Restore, KeysHoldTheCountdown) {
    pack();
    // Each round of the loop starts the box again, and only the first of these would count as a
    // first start, so the wizard is forced.
    write("/etc/forzar-Talvoro.info", "");
    for (const char* key : {"yellow", "blue", "up", "down", "left", "right"}) {
        boot();
        wait(3);
        press(key);
        // Nearly three times the count of 35: a countdown that was still running would have begun
        // the restore long before. The label without a number shows that it is held.
        wait(100);
        EXPECT_EQ(text("key_green"), "Continue") << key;
    }
    EXPECT_FALSE(exists(channels));
    // Holding the countdown doesn't block the restore, which the wizard of the last round still
    // begins on ok.
    press("ok");
    until("Finish restoration");
}

TEST_F(Restore, KeysNeitherStallNorHurryTheAutomaticSteps) {
    pack();
    firstStart();
    press("green");
    int presses = 0;
    // The loop ends when a question covers the wizard. The limit of 200 keeps a stalled wizard
    // from hanging the test.
    for (; screen() == "FirstUpdate" && presses < 200; ++presses) {
        press("yellow blue up down left right green ok");
        wait(0.5);
    }
    // 18 rounds that wait 0.5 each come to 9, so the keys haven't rushed the steps through; the
    // next check shows that they haven't stopped them either.
    EXPECT_GE(presses, 18);
    EXPECT_EQ(text("text"), "Do you want to Install Talvoro Extra Plugins?");
    press("ok yellow down");
    until("run the installation wizards?");
}

TEST_F(Restore, FetchesTheAddressAtFirstOnBlueAndAfterTheNetworkRestart) {
    pack();
    replaceProgram("/usr/bin/ip", "echo >>/tmp/asked; echo 1.2.3.4 dev eth0 src 10.0.0.$(wc -l </tmp/asked)");
    firstStart();
    // Time alone must not fetch the address again, so it still ends in 1.
    wait(5);
    EXPECT_EQ(text("infoNet"), "10.0.0.1");
    press("blue");
    EXPECT_EQ(text("infoNet"), "10.0.0.2");
    restoreUntil("10.0.0.3");
    // The third fetch is seen while the restart is the last thing logged, before the feed refresh
    // reports anything.
    EXPECT_THAT(log(), EndsWith("->NET RESTART OK\n"));
}

TEST_F(Restore, NamesAndRestoresAGenericArchiveFromElsewhere) {
    pack();
    // This archive is packed before the files below are added, so it lacks them. Had the wizard
    // chosen it over the generic one, the long name would be missing at the end.
    const std::string untouched = read(ownArchive);
    // The last part of this path alone is longer than the 100 bytes of a plain tar header's name
    // field, so the archive needs an extension for long names. The spaces and the ñ test the
    // quoting and the encoding on the way.
    const std::string longName = "/etc/enigma2/userbouquet." + std::string(120, 'n') + " de año.tv";
    backUp(longName, "#NAME Long\n", 0600);
    backUp("/usr/bin/enigma2_pre_start.sh", "#!/bin/sh\n");
    // The target is relative and has to come back letter for letter, as a link and not as a copy
    // of the file.
    std::filesystem::create_symlink("userbouquet.mine.tv", oldImage() / "etc/enigma2/userbouquet.link.tv");
    pack(genericArchive);
    const std::string generic = read(genericArchive);
    // An archive that was set aside earlier holds the name that the rename needs; it has to give
    // way to the new one.
    write(backups + "Talvorobackup.done.tar.gz", "restored long ago");

    firstStart();
    EXPECT_THAT(text("text"), testing::ContainsRegex("\n" + genericArchive + " \\([0-9]+ bytes\\)\n->Date: [A-Z]"));
    restoreAndReboot();

    EXPECT_EQ(read(longName), "#NAME Long\n");
    EXPECT_EQ(status(outside(longName)).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(status(outside("/usr/bin/enigma2_pre_start.sh")).permissions(), std::filesystem::perms(0755));
    EXPECT_EQ(read_symlink(outside("/etc/enigma2/userbouquet.link.tv")), "userbouquet.mine.tv");
    EXPECT_FALSE(exists(genericArchive));
    EXPECT_EQ(read(backups + "Talvorobackup.done.tar.gz"), generic);
    EXPECT_EQ(read(ownArchive), untouched);
    // One connected piece of text fixes the order: restored, force ID released, archive renamed,
    // network restarted, feeds refreshed.
    EXPECT_THAT(log(), HasSubstr("->Restored[" + genericArchive + "]\n-> FORCE ID RELEASED[" + forceId +
                                 "]\n->BACKUP RENAMED[" + backups +
                                 "Talvorobackup.done.tar.gz]\n->NET RESTART OK\n->OPKG UPDATE Finished OK\n"));
}

// One way to spoil a restore. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct Damage {
    const char* name;
    const char* command; ///< Run in the box, with the archive's path in $A.
    // False only where the command itself deletes the archive.
    bool archiveStays = true;

    // GoogleTest finds this by argument lookup, and PrintToStringParamName builds the test's name
    // from what it prints.
    friend void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }
};

class RestoreFailure : public Restore, public testing::WithParamInterface<Damage> {};

TEST_P(RestoreFailure, IsReportedAndLeavesTheArchiveAndAnInactiveStick) {
    // Packed after the channel list, so that a careless unpack would get as far as that.
    std::string noise;
    // A fixed start value gives the same bytes in each run, and gzip can hardly shrink them, so
    // the archive stays longer than the 200000 at which two of the cases cut or overwrite it. Bits
    // 16 to 23 are used because the lowest bits of such a generator repeat after a few steps.
    for (unsigned state = 1; noise.size() < 300'000; state = state * 1103515245U + 12345U)
        noise += static_cast<char>(state >> 16U);
    backUp("/usr/keys/noise", noise);
    pack();
    write(backups + "Talvorobackup_demobox.done.tar.gz", "the last good one");
    // The device holds 1 << 20 = 1048576 bytes. FullFlash puts 900000 there, which leaves at most
    // 148576 for 300000 bytes of noise; in the other cases the noise fits.
    options.smallDevices = {{"/usr/keys", 1 << 20}};
    firstStart();
    // The damage comes after the wizard has found an intact archive, so it has to be noticed
    // during the restore itself.
    sh("A=" + ownArchive + "; " + GetParam().command);

    restoreUntil("The backup file");
    EXPECT_EQ(screen(), "MessageBox");
    // The text on the screen must name the archive and must turn up in the log word for word.
    const std::string message = text("text");
    EXPECT_THAT(message, HasSubstr(ownArchive));
    EXPECT_THAT(log(), HasSubstr("->ERROR [" + message + "]\n"));
    EXPECT_THAT(log(), Not(testing::ContainsRegex("Restored\\[|BACKUP RENAMED")));
    EXPECT_THAT(markers(), ElementsAre("noforce"));
    EXPECT_EQ(exists(ownArchive), GetParam().archiveStays);
    EXPECT_EQ(read(backups + "Talvorobackup_demobox.done.tar.gz"), "the last good one");
    EXPECT_FALSE(exists(channels)) << "what was unpacked is put back";

    // However long the message stands and once it is answered, the steps after the restore must
    // not start.
    wait(100);
    press("ok");
    EXPECT_EQ(screen(), "Home");
    EXPECT_THAT(log(), Not(HasSubstr("NET RESTART")));
}

// CutShort loses compressed data. WithoutItsChecksum loses 6 of the 8 bytes that end a gzip file,
// so the data is complete and only the check at the end can tell. ChangedBytes keeps the length,
// as notrunc stops dd from cutting the file off behind the 6 bytes it writes. The shortened copies
// go through /tmp/a because a redirection to $A would empty it before head could read it.
INSTANTIATE_TEST_SUITE_P(
    Archive, RestoreFailure,
    testing::Values(Damage{"Missing", "rm $A", false}, Damage{"Empty", ": >$A"},
                    Damage{"CutShort", "head -c 200000 $A >/tmp/a; cp /tmp/a $A"},
                    Damage{"WithoutItsChecksum", "head -c -6 $A >/tmp/a; cp /tmp/a $A"},
                    Damage{"ChangedBytes", "printf damage | dd of=$A bs=1 seek=200000 conv=notrunc"},
                    Damage{.name = "FullFlash", .command = "head -c 900000 /dev/zero >/usr/keys/big"}),
    testing::PrintToStringParamName());

TEST_F(Restore, DoesNotClaimARenameThatFailed) {
    pack();
    firstStart();
    // Renaming needs write permission on the folder and reading a file in it doesn't, so the
    // restore succeeds and only the rename fails.
    sh("chmod 555 " + backups);
    restoreAndReboot();
    EXPECT_THAT(log(), HasSubstr("->Restored[" + ownArchive + "]\n-> FORCE ID RELEASED[" + forceId + "]\n->ERROR ["));
    EXPECT_THAT(log(), Not(HasSubstr("BACKUP RENAMED")));
}

TEST_F(Restore, LogsHowTheNetworkRestartAndTheFeedRefreshWent) {
    write("/etc/forzar-Talvoro.info", "");
    replaceProgram("/etc/init.d/networking", "exit 1");
    // The pairs show what decides the mark. With "wget returned 1" in the output, "bad address" on
    // the error stream tells the first case from the second, which even exits with 0. Without the
    // wget line, exit code 255 gives plain ERROR, though the output mentions an address too.
    // Silence and exit code 0 count as success. The marks are compared letter for letter.
    for (const auto& [opkg, mark] : std::vector<std::pair<std::string, std::string>>{
             {"echo wget returned 1; echo bad address >&2; exit 1", "Retrun Bad Adress"},
             {"echo wget returned 1.", "feeds are down for maintenance"},
             {"echo Bad address; exit 255", "ERROR"},
             {"true", "Finished OK"}}) {
        // A finished restore renames its archive, so each round needs a new one.
        pack();
        replaceProgram("/usr/bin/opkg", opkg);
        boot();
        restoreUntil("Extra Plugins?");
        // The networking script fails in all four rounds, yet the wizard goes on to the feed
        // refresh and the plugin question.
        EXPECT_THAT(log(), EndsWith("->NET RESTART ERROR\n->OPKG UPDATE " + mark + "\n"));
    }
}

class RefusedRestore : public Restore, public testing::WithParamInterface<std::string> {};

TEST_P(RefusedRestore, ClosesWithoutTouchingTheArchive) {
    pack(genericArchive);
    // Version and build are joined with a dot, which gives the 7.2.001 that the log names.
    write("/etc/image-version", "boxtype=demobox\nversion=7.2\nbuild=001\n");
    firstStart();
    EXPECT_THAT(text("text"), EndsWith("\nClean installation is required."));
    EXPECT_THAT(log(), HasSubstr("->VERSION NO COMPATIBLE [7.2.001]\n\n\n****"));
    // Unlike in the usual wizard, these keys don't hold the closing: it is still open after 30,
    // and in the case "nothing" another 6 close it.
    press("yellow blue down");
    wait(30);
    EXPECT_EQ(text("key_green"), "Exit");
    EXPECT_FALSE(view().visible("key_red"));

    if (GetParam() == "nothing")
        wait(6);
    else
        press(GetParam());
    EXPECT_EQ(screen(), "Home");
    EXPECT_FALSE(exists(channels));
    // A refusal isn't a cancellation, so even a generic archive keeps its name.
    EXPECT_TRUE(exists(genericArchive));
    EXPECT_THAT(markers(), ElementsAre("noforce"));
}

// The parameter is both the key to press and the test's name.
INSTANTIATE_TEST_SUITE_P(Key, RefusedRestore, testing::Values("green", "exit", "nothing"),
                         [](const auto& test) { return test.param; });

TEST_F(Restore, RefusesOnlyTheVeryVersionAndNotStaff) {
    pack();
    write("/etc/forzar-Talvoro.info", "");
    // 7.2.0011 begins with the refused 7.2.001, so a comparison of beginnings alone would refuse
    // it as well.
    write("/etc/image-version", "boxtype=demobox\nversion=7.2\nbuild=0011\n");
    boot();
    EXPECT_THAT(text("text"), StartsWith("Found"));
    write("/etc/image-version", "boxtype=demobox\nversion=7.2\nbuild=001\n");
    // The version is the refused one now, and the presence of this file is what lifts the refusal.
    write(backups + "TalvoroNewFirms.xml", "");
    boot();
    EXPECT_THAT(text("text"), StartsWith("Found"));
}

TEST_F(Restore, OpensOnTheUpdatersThirdTextKey) {
    boot("updater");
    // Packed after the start, so that the wizard is opened by the keys and not by the start.
    pack();
    write(logFile, "-> USB[/media/usb/]\n-> PATH[update/demobox]");
    write(imageFolder + "force", "");
    press("text text");
    EXPECT_EQ(screen(), "zelNewFirms");
    press("text");
    EXPECT_EQ(screen(), "FirstUpdate");

    // Red asks whether to leave, and ok confirms it.
    press("red ok");
    EXPECT_EQ(screen(), "zelNewFirms");
    EXPECT_TRUE(exists(imageFolder + "force")) << "an update that is still to come stays prepared";

    press("text text text");
    restoreAndReboot();
    EXPECT_EQ(read(channels), "#NAME Mine\n");
}

TEST_F(Restore, LeavingSetsAGenericArchiveAside) {
    pack();
    pack(genericArchive);
    const std::string generic = read(genericArchive);
    // Takes the name that the declined archive is to get, and has to be replaced.
    write(backups + "Talvorobackup.cancel.tar.gz", "declined long ago");
    firstStart();
    press("red");
    EXPECT_EQ(text("text"), "Exit without restoring data?");
    EXPECT_EQ(view().title, "Talvoro updates wizard");
    // The question has no time limit that would answer it, and no countdown runs behind it.
    wait(100);
    press("ok");

    EXPECT_EQ(screen(), "Home");
    EXPECT_FALSE(exists(channels));
    EXPECT_FALSE(exists(genericArchive));
    EXPECT_EQ(read(backups + "Talvorobackup.cancel.tar.gz"), generic);
    EXPECT_TRUE(exists(ownArchive));
    EXPECT_THAT(read(logFile + ".bk"), EndsWith("->USER CANCELED\n"));
}

TEST_F(Restore, LeavingKeepsTheOwnArchiveAndStopsTheStickFromFlashingAgain) {
    pack();
    firstStart();
    press("exit ok");
    EXPECT_EQ(screen(), "Home");
    EXPECT_TRUE(exists(ownArchive));
    // With only the box's own archive there is nothing to set aside, and the log doesn't speak of
    // a cancellation.
    EXPECT_THAT(log(), Not(HasSubstr("CANCELED")));
    EXPECT_THAT(markers(), ElementsAre("noforce"));
}

TEST_F(Restore, NotLeavingWaitsBeforeTheRestoreAndGoesOnDuringIt) {
    pack(genericArchive);
    firstStart();
    // Down moves from yes to no, so this ok declines to leave. The countdown stays held
    // afterwards, as the plain label shows.
    press("red down ok");
    wait(100);
    EXPECT_EQ(text("key_green"), "Continue");

    // Red follows at once, while the restore has begun but not yet unpacked anything.
    press("green red");
    wait(100);
    EXPECT_FALSE(exists(channels)) << "nothing is unpacked behind the question";
    // Exit closes the question as a no, and the restore goes on from where it stood.
    press("exit");
    until("Finish restoration");
    press("red down ok");
    until("Extra Plugins?");
}

TEST_F(Restore, TheNetworkRestartRunsToItsEndAfterLeaving) {
    pack();
    // The script can't end before the test creates /tmp/go, so the wizard is certain to close
    // while it runs. The word "up" is written only if closing didn't kill it.
    replaceProgram("/etc/init.d/networking", "until [ -e /tmp/go ]; do usleep 5000; done; echo up >/tmp/network");
    firstStart();
    restoreUntil("Finish restoration");
    // Gives the restart time to begin before the wizard is left.
    wait(1.1);
    press("red ok");
    EXPECT_EQ(screen(), "Home");
    sh("touch /tmp/go");
    wait(30);
    EXPECT_EQ(sh("cat /tmp/network"), "up\n");
}

// Each path below /opt is of another kind on the box than in the archive: a folder where a file
// should go, a file or a link where a folder should go. What is in the way gets a new name, and a
// link to a disk must not lead the restore onto that disk.
TEST_F(Restore, MovesAsideWhatStandsInAMembersWayAndChangesNothingOnADevice) {
    backUp("/opt/was-folder", "a file");
    backUp("/opt/was-file/a", "a");
    backUp("/opt/was-dangling/b", "b");
    backUp("/opt/was-on-disk/c", "c");
    backUp("/opt/alias/d", "one");
    backUp("/opt/real/d", "two");
    backUp("/hdd/e", "meant for the disk");
    pack();
    // The folder was-folder.before-restore already exists, so the name that was-folder would get
    // is taken and another has to be found.
    for (const char* path :
         {"/opt/was-folder/x", "/opt/was-folder.before-restore/y", "/opt/was-file", "/media/hdd/d/c"})
        write(path, "kept ");
    firstStart();
    // With alias leading to real, alias/d and real/d would be one file and the second would
    // overwrite the first.
    sh("cd /opt; mkdir real; ln -s real alias; ln -s /gone was-dangling; ln -s /media/hdd/d was-on-disk");
    restoreUntil("Finish restoration");
    // The contents follow each other without a gap: "a file", "a", "b", "c", "one", "two". The
    // last two differ only if alias has become a folder of its own.
    EXPECT_EQ(sh("cd /opt; cat was-folder was-file/a was-dangling/b was-on-disk/c alias/d real/d"), "a fileabconetwo");
    // Four files say "kept ": x and y from the two old folders, the former was-file, and c on the
    // disk. The file e did reach the disk, because the archive names it by the path /hdd.
    EXPECT_EQ(sh("cd /opt; cat was-folder.*/* was-file.* /media/hdd/d/c /media/hdd/e"),
              "kept kept kept kept meant for the disk");
    EXPECT_THAT(log(), HasSubstr("->MOVED ASIDE[/opt/was-file.before-restore]\n"));
}

TEST_F(Restore, PutsAFolderBackWhoseLinkNeverCame) {
    std::filesystem::create_symlink("/media/hdd/tuxbox", oldImage() / "etc/tuxbox");
    pack();
    // For an extraction the test in brackets fails and ends the script with an error, so nothing
    // is unpacked. The folder that made way for the link must then return to its place.
    replaceProgram("/usr/bin/tar", "[ $1 != -xvzf ] && exec /run/box/bin/busybox tar \"$@\"");
    firstStart();
    restoreUntil("could not be unpacked");
    EXPECT_TRUE(exists("/etc/tuxbox/satellites.xml"));
}

/// The parameter is how far tar got when the power was cut.
class CutRestore : public Restore, public testing::WithParamInterface<std::string> {
protected:
    /// Each name below the folders with its content, and what the link leads to.
    std::map<std::string, std::string> readKeys() {
        std::map<std::string, std::string> paths;
        // The files in lamedb's place are random bytes, so a checksum stands for the content; a
        // half-written file would give a third value.
        std::istringstream lines(sh(
            "for f in /usr/keys/* /etc/keys/*; do echo \"$f $(cat \"$f\")\"; done; echo \"link $(readlink /usr/keys)\"; "
            "echo \"lamedb $(md5sum </etc/enigma2/lamedb)\""));
        // Each line is split at its first space: "/etc/keys/a old" becomes the key /etc/keys/a
        // with the content old.
        for (std::string line; std::getline(lines, line);)
            paths[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
        return paths;
    }
};

TEST_P(CutRestore, LeavesEachPathReadingAsBeforeOrAsRestored) {
    boot("updater");
    // The same files can be reached by two paths, through the folder and through the link to it.
    sh("mkdir /etc/keys && echo old | tee /etc/keys/a >/etc/keys/b && ln -s /etc/keys /usr/keys");
    sh("head -c 122890 /dev/urandom >/etc/enigma2/lamedb");
    press("green green");
    until("Press [GREEN] for reboot");
    const auto restored = readKeys();
    // Now a differs from the archive, b is the same in both, and c exists only on the box, so a
    // restore may change a but must not lose c.
    sh("echo new | tee /etc/keys/a >/etc/keys/c; head -c 114890 /dev/urandom >/etc/enigma2/lamedb");
    sh("rm " + imageFolder + "force"); // The image is for later.
    const auto before = readKeys();
    // The numbers count bytes of the uncompressed archive that reach tar before the stream ends.
    // AfterTar has no entry, so cuts.at would throw for it; the condition below keeps it from
    // being asked.
    const std::map<std::string, std::string> cuts{{"BeforeTar", "0"}, {"HalfWay", "3000"}, {"InAFile", "40000"}};
    const std::string unpack = GetParam() == "AfterTar" ? "/run/box/bin/busybox tar \"$@\"; "
                                                        : "gunzip -c \"$2\" | head -c " + cuts.at(GetParam()) +
                                                              " | /run/box/bin/busybox tar -x -C /; ";
    // As a power cut, for the GUI.
    replaceProgram("/bin/tar",
                   "[ \"$1\" = -xvzf ] || exec /run/box/bin/busybox tar \"$@\"; " + unpack + "kill -9 $PPID");
    press("text text text green");
    // The script kills its parent, the process that called tar, so this wait ends in an exception.
    EXPECT_THROW(wait(5), box::Failure);

    replaceProgram("/bin/tar", "exec /run/box/bin/busybox tar \"$@\"");
    boot();
    // The restore was put back, and carried to its end where that could be, but the wizard has the rest to do.
    EXPECT_EQ(screen(), "FirstUpdate");
    EXPECT_THAT(text("text"), testing::StartsWith("A restoration that was cut short is still to be finished"));
    const auto after = readKeys();
    EXPECT_EQ(after.at("link"), "/etc/keys");
    // Old and new files may stand side by side, but each one has to be whole.
    for (const auto& [path, content] : after)
        EXPECT_TRUE(content == before.at(path) || content == restored.at(path)) << path << ": " << content;
    for (const auto& [path, content] : before)
        EXPECT_TRUE(after.contains(path)) << path;
    EXPECT_EQ(sh("find / -xdev -name '*.before-restore*'"), "");
    EXPECT_TRUE(exists(backups + "Talvorobackup_demobox.tar.gz"));
}

INSTANTIATE_TEST_SUITE_P(Power, CutRestore, testing::Values("BeforeTar", "HalfWay", "InAFile", "AfterTar"),
                         [](const auto& test) { return test.param; });

TEST_F(Restore, ARestoreCutBeforeTarWhoseArchiveIsGoneIsPutBackLastMoveFirst) {
    // What an earlier restore left aside travelled in the archive too, and a link makes two members one file.
    backUp("/opt/x", "restored");
    backUp("/opt/x.before-restore", "left aside before");
    backUp("/opt/alias/d", "one");
    backUp("/opt/real/d", "two");
    pack();
    firstStart();
    remove(imageFolder + "force"); // Or the next start would flash.
    sh("mkdir -p /opt/x /opt/real && echo mine >/opt/x/file && echo real >/opt/real/d && ln -s real /opt/alias");
    // Lists all paths, two contents and the link's target, so a file left over shows up as well as
    // a missing one.
    const std::string look = "cd /opt && find . | sort && cat x/file alias/d && readlink alias";
    const std::string before = sh(look);
    // Nothing is unpacked here: the caller is killed when only the preparations have been made.
    replaceProgram("/bin/tar", "[ \"$1\" = -xvzf ] || exec /run/box/bin/busybox tar \"$@\"; kill -9 $PPID");
    press("green");
    EXPECT_THROW(wait(5), box::Failure);

    replaceProgram("/bin/tar", "exec /run/box/bin/busybox tar \"$@\"");
    remove(ownArchive); // Its device is gone by the next start.
    boot();
    // If the folder x was moved to x.before-restore, it stood in the way of the member of that
    // name and could be moved again; only undoing the last move first brings it home.
    EXPECT_EQ(sh(look), before);
}

TEST_F(Restore, ARestoreCutInsideAFileWhoseDiskComesBackUnderAnotherNameReadsAsBefore) {
    backUp("/etc/enigma2/userbouquet.big.tv", std::string(400000, 'b'));
    backUp("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n" + std::string(20000, 'p'));
    pack();
    firstStart();
    remove(imageFolder + "force"); // Or the next start would flash.
    // The listing also reveals a leftover file, which the checksums of known files might not.
    const std::string look = "md5sum /etc/passwd /etc/enigma2/*; ls /etc/enigma2";
    const std::string before = sh(look);
    // The two files alone hold over 420000 bytes, so a stream that ends at 410000 can't contain
    // both of them whole.
    replaceProgram("/bin/tar", "[ \"$1\" = -xvzf ] || exec /run/box/bin/busybox tar \"$@\"; gunzip -c \"$2\" | head -c "
                               "410000 | /run/box/bin/busybox tar -x -C /; kill -9 $PPID");
    press("green");
    EXPECT_THROW(wait(5), box::Failure);

    replaceProgram("/bin/tar", "exec /run/box/bin/busybox tar \"$@\"");
    // The path of the archive from before the cut no longer exists, so it has to be found on the
    // device's new path.
    rename(outside("/media/hdd"), outside("/media/sdb1"));
    boot();
    EXPECT_EQ(sh(look), before);
    // The archive is whole, under its name, on a device that is mounted: the wizard offers it again, and says why.
    EXPECT_EQ(screen(), "FirstUpdate");
    EXPECT_THAT(text("text"), testing::HasSubstr("was cut short"));
}

/// The parameter says whether the power is cut once tar has ended.
class ForeignArchive : public Restore, public testing::WithParamInterface<std::string> {};

TEST_P(ForeignArchive, OfAFolderLeavesTheReceiversFoldersAsTheyAre) {
    backUp("/var/shared/note", "");
    permissions(oldImage() / "var/shared", std::filesystem::perms(0755));
    // Packing "." stores the top folder and each folder below it with its mode. Unpacked as it is,
    // this would set / to 0700.
    permissions(oldImage(), std::filesystem::perms(0700));
    permissions(oldImage() / "etc", std::filesystem::perms(0750));
    create_directories(outside(backups));
    const std::string command =
        "cd '" + oldImage().string() + "' && tar -czf '" + outside(genericArchive).string() + "' .";
    ASSERT_EQ(std::system(command.c_str()), 0);
    firstStart();
    sh("mkdir -p /var/shared && chmod 1777 /var/shared");
    // These permissions include the sticky bit, so a /var/shared that went from 1777 to 0777 would
    // be noticed.
    const auto mode = [&](const std::string& path) { return status(outside(path)).permissions(); };
    const std::map<std::string, std::filesystem::perms> before{
        {"/", mode("/")}, {"/etc", mode("/etc")}, {"/var/shared", mode("/var/shared")}};
    if (GetParam() == "CutAfterTar") {
        remove(imageFolder + "force"); // Or the next start would flash.
        // The archive is unpacked completely, modes of the folders included, and the caller dies
        // before it can do anything about them.
        replaceProgram("/bin/tar", "[ \"$1\" = -xvzf ] || exec /run/box/bin/busybox tar \"$@\"; "
                                   "/run/box/bin/busybox tar \"$@\"; kill -9 $PPID");
        press("green");
        EXPECT_THROW(wait(5), box::Failure);
        replaceProgram("/bin/tar", "exec /run/box/bin/busybox tar \"$@\"");
        // No key follows: the start alone has to put the folders' modes right.
        boot();
    } else {
        restoreAndReboot();
        EXPECT_FALSE(exists(genericArchive));
    }
    for (const auto& [path, was] : before)
        EXPECT_EQ(mode(path), was) << path;
    EXPECT_EQ(read(channels), "#NAME Mine\n");
}

INSTANTIATE_TEST_SUITE_P(Restore, ForeignArchive, testing::Values("Whole", "CutAfterTar"),
                         [](const auto& test) { return test.param; });

TEST_F(Restore, ACommandThatEndsBehindTheLeaveQuestionStartsNoStep) {
    pack();
    // The script leaves a line for each call, so a second restart would show, and it runs until
    // the test lets it go.
    replaceProgram("/etc/init.d/networking",
                   "echo restart >>/tmp/restarts; until [ -e /tmp/go ]; do usleep 5000; done");
    firstStart();
    restoreUntil("Finish restoration");
    wait(1.1);
    press("red down ok");
    receiver().skip(100);
    EXPECT_THAT(log(), Not(HasSubstr("OPKG"))) << "the answer no doesn't overtake the restart";

    press("red");
    sh("touch /tmp/go");
    // The restart ends and is logged while the question is open, but the feed refresh has to wait
    // for the answer.
    wait(100);
    EXPECT_EQ(text("text"), "Exit without restoring data?");
    EXPECT_THAT(log(), EndsWith("->NET RESTART OK\n"));
    press("down ok");
    until("Extra Plugins?");
    // Going on after the question must not run the restart a second time.
    EXPECT_EQ(sh("cat /tmp/restarts"), "restart\n");
}

} // namespace
