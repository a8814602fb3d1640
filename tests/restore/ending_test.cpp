/*
 * Plays the restore wizard from the first start after a flash to the reboot, or to a warning that
 * holds it up. The tests pack an old image, boot, put faults or other sticks in place, answer the
 * questions by key, and then read back the settings, the log and the markers in the stick's image
 * folder. The log remembers an armed stick, and the archive is kept as long as such a stick could
 * flash again. Files for the archive must be added before pack; changes to the log or the image
 * folder come after firstStart, which rewrites both.
 */
#include "common/text.h"
#include "restore_scenario.h"

namespace {

constexpr const char* installerModule = "/usr/lib/enigma2/python/Plugins/Extensions/TalvoroPlug/plugin.pyc";

TEST_F(Restore, OpensTheExtraPluginsInstallerOnYesAndCanEnableTheWizards) {
    pack();
    firstStart();
    restoreUntil("Extra Plugins?");
    // The question stands on no, so up is needed to choose yes.
    press("up ok");
    EXPECT_EQ(screen(), "TalvoroPlug");
    press("exit");
    until("run the installation wizards?");
    press("up ok");

    EXPECT_EQ(ending(), box::Ending::Reboot);
    // The restored line turns from false to true, and the .back copy keeps the file as it was
    // before.
    EXPECT_EQ(read(settings), "config.misc.firstrun=true\nconfig.osd.language=en_GB");
    EXPECT_EQ(read(settings + ".back"), "config.misc.firstrun=false\n");
    EXPECT_THAT(log(), HasSubstr("->WIZARD ENABLED\n->SETTINGS file UPDATED\n"));
}

TEST_F(Restore, OpensTheInstallerUnaskedWithoutAPluginList) {
    // The constructor put an empty list there, and an empty list still makes the wizard ask. Only
    // without the file does it open the installer by itself.
    std::filesystem::remove(oldImage() / "etc/plugins");
    pack();
    firstStart();
    restoreUntil("Finish restoration");
    wait(30);
    EXPECT_EQ(screen(), "TalvoroPlug");
}

TEST_F(Restore, EndsWithoutTheSiblingPluginsAndWithoutAnAnswer) {
    pack();
    firstStart();
    remove(installerModule);
    remove("/usr/lib/enigma2/python/Plugins/Extensions/zelDormix/plugin.pyc");
    restoreUntil("Extra Plugins?");
    press("up ok");
    until("run the installation wizards?");
    // Left unanswered for 31 seconds, the question counts as no, and the wizards stay disabled.
    wait(31);

    EXPECT_EQ(ending(), box::Ending::Reboot);
    EXPECT_THAT(log(), testing::ContainsRegex("->ERROR \\[TalvoroPlug[^\n]*\\]\n->WIZARD DISABLED\n"));
    EXPECT_THAT(markers(), ElementsAre("noforce"));
}

TEST_F(Restore, AddsTheFirstRunLineToSettingsInAnyEncodingKeepingTheirMode) {
    // The byte f1 followed by an a is not valid UTF-8. The literal is split there because the
    // escape would otherwise take the a as another hex digit. The last line has no line break, so
    // one must be added before the first-run line can follow.
    backUp(settings,
           "config.name=Espa\xf1"
           "a\r\nconfig.last=1",
           0600);
    pack();
    firstStart();
    restoreAndReboot();
    EXPECT_EQ(read(settings), "config.name=Espa\xf1"
                              "a\r\nconfig.last=1\nconfig.misc.firstrun=false\nconfig.osd.language=en_GB");
    EXPECT_EQ(status(outside(settings)).permissions(), std::filesystem::perms(0600));
    EXPECT_THAT(log(), Not(HasSubstr("ERROR")));
}

TEST_F(Restore, EndsWithoutASettingsFile) {
    pack();
    firstStart();
    restoreUntil("Extra Plugins?");
    // Removed only now, because the restore has just put the file back. A missing file is logged
    // as an error and then written anew, unlike the ones in StuckSettings, which keep their
    // content.
    remove(settings);
    declineExtras();
    press("ok");
    EXPECT_EQ(ending(), box::Ending::Reboot);
    EXPECT_THAT(log(), HasSubstr("->ERROR [can't read /etc/enigma2/settings]\n"));
    EXPECT_EQ(read(settings), "config.misc.firstrun=false\nconfig.osd.language=en_GB");
    EXPECT_THAT(markers(), ElementsAre("noforce"));
}

class StuckSettings : public Restore, public testing::WithParamInterface<std::string> {};

TEST_P(StuckSettings, StayWholeAndTheLogSaysSo) {
    backUp(settings, "config.misc.firstrun=true\n");
    pack();
    firstStart();
    restoreUntil("Extra Plugins?");
    // Mode 200 still allows writing, so a rewrite that ignored the failed reading would lose what
    // the file held. Mode 555 on the folder keeps a new file from being created there or renamed
    // over the old one.
    sh(GetParam() == "Unreadable" ? "chmod 200 " + settings : "chmod 555 /etc/enigma2");
    declineExtras();
    press("ok");

    EXPECT_EQ(ending(), box::Ending::Reboot);
    // The test itself must be able to read the file again before it compares.
    permissions(outside(settings), std::filesystem::perms(0644));
    EXPECT_EQ(read(settings), "config.misc.firstrun=true\n");
    EXPECT_THAT(log(), HasSubstr("->ERROR [can't update /etc/enigma2/settings]\n"));
    // Neither success line may stand in the log beside the error.
    EXPECT_THAT(log(), Not(testing::ContainsRegex("WIZARD|SETTINGS")));
    EXPECT_THAT(markers(), ElementsAre("noforce"));
}

INSTANTIATE_TEST_SUITE_P(File, StuckSettings, testing::Values("Unreadable", "Irreplaceable"),
                         [](const auto& test) { return test.param; });

TEST_F(Restore, EndsWithAnUnwritableLog) {
    pack();
    firstStart();
    sh("chmod 444 " + logFile);
    restoreAndReboot();
    EXPECT_THAT(log(), Not(HasSubstr("Restored")));
    // The log can't say that the folder is released, so it keeps what finds it again.
    EXPECT_THAT(markers(), ElementsAre("Talvoroforce", "noforce"));
}

struct MarkerCase {
    const char* name;
    std::vector<std::string> before;
    // Sorted as markers() gives them, by byte, so the capital T of Talvoroforce comes before
    // noforce.
    std::vector<std::string> after;
    // The lines expected between the USB PATH line and the END line, empty when no marker changes.
    std::string logged;

    // PrintToStringParamName turns this output into the test's name, so each name must be unique
    // and valid as part of one.
    friend void PrintTo(const MarkerCase& markers, std::ostream* out) { *out << markers.name; }
};

class Markers : public Restore, public testing::WithParamInterface<MarkerCase> {};

TEST_P(Markers, AreTurnedBackBeforeTheReboot) {
    pack();
    firstStart(GetParam().before);
    restoreAndReboot();
    EXPECT_EQ(markers(), GetParam().after);
    // One string spans the whole end of the log, so a stray line in between fails the test too.
    EXPECT_THAT(log(), HasSubstr("UPDATED\n\n-> INFO[USB:[/media/usb/]\nPATH:[update/demobox]]"
                                 "\n-> USB PATH[/media/usb/update/demobox]" +
                                 GetParam().logged + "\n **** END - REBOOT ****\n\n"));
    EXPECT_EQ(read(logFile + ".bk"), log());
}

// The signature goes only when a force file stands beside it: Ours and Both lose it as force
// becomes noforce, while SignedUpdate and Inactive have no force and keep it. An unsigned force,
// as in Foreign, and a force.update are renamed as well, but under the other log line.
INSTANTIATE_TEST_SUITE_P(
    Stick, Markers,
    testing::Values(MarkerCase{"Ours", {"force", "Talvoroforce"}, {"noforce"}, "\n-> NOFORCE RESTORED"},
                    MarkerCase{"Foreign",
                               {"force", "force.update"},
                               {"noforce", "noforce.update"},
                               "\n-> FORCE RENAMED TO NOFORCE"},
                    MarkerCase{"Both",
                               {"force", "force.update", "Talvoroforce"},
                               {"noforce", "noforce.update"},
                               "\n-> NOFORCE RESTORED\n-> FORCE RENAMED TO NOFORCE"},
                    MarkerCase{"SignedUpdate",
                               {"force.update", "Talvoroforce"},
                               {"Talvoroforce", "noforce.update"},
                               "\n-> FORCE RENAMED TO NOFORCE"},
                    MarkerCase{"Inactive", {"Talvoroforce"}, {"Talvoroforce"}, ""}),
    testing::PrintToStringParamName());

TEST_F(Restore, WorksOnADeviceWithBlanksAndQuotesInItsName) {
    const std::string stick = "/media/my \"usb\" $tick/";
    pack();
    // The archive moves to the stick and the disk's backup folder goes, so the wizard can find its
    // data only under the difficult name.
    write(stick + "backup/Talvorobackup_demobox.tar.gz", read(ownArchive));
    remove(backups);
    // The device ends with a slash and the path starts with one; the line logged at the end must
    // join them with a single slash.
    write(stick + "backup/TalvoronewFirms.log", "-> USB[" + stick + "]\n-> PATH[/it's here/]");
    boot();
    write(stick + "it's here/force", "");
    restoreAndReboot();
    EXPECT_EQ(read(channels), "#NAME Mine\n");
    EXPECT_TRUE(exists(stick + "it's here/noforce"));
    EXPECT_THAT(read(stick + "backup/TalvoronewFirms.log"), HasSubstr("-> USB PATH[" + stick + "it's here/]"));
}

TEST_F(Restore, SwitchingOffHalfWayDoesNotFlashTheRestoredDataAway) {
    pack();
    firstStart();
    restoreUntil("Finish restoration");
    // Booting in the middle of the wizard stands for switching off. The stick must already be
    // disarmed on this page, or the boot would flash and take the restored channel list with it.
    boot();
    EXPECT_EQ(read(channels), "#NAME Mine\n");
    EXPECT_THAT(markers(), ElementsAre("noforce"));
}

TEST_F(Restore, WarnsBeforeTheRebootWhenTheStickWouldFlashAgain) {
    pack();
    firstStart();
    // Renaming force needs write permission on its folder, so the stick can't be disarmed.
    sh("chmod 555 " + imageFolder);
    press("green");
    declineExtras();
    press("ok");
    // The warning must not time out: the box waits for a key however long the stick stays in.
    wait(1000);
    ASSERT_EQ(ending(), box::Ending::Running);
    EXPECT_THAT(text("text"), HasSubstr("Remove it now"));
    press("ok");
    EXPECT_EQ(ending(), box::Ending::Reboot);
    EXPECT_THAT(log(), HasSubstr("\n->ERROR [The USB stick"));
    EXPECT_THAT(log(), Not(HasSubstr("NOFORCE")));

    boot();
    EXPECT_EQ(screen(), "FirstUpdate") << "the stick was left in, and the data come back once more";
}

TEST_F(Restore, AFirstStartWithoutTheBackupDeviceFlashesAgainOnlyWhenAsked) {
    pack();
    firstStart();
    const std::filesystem::path disk = scratch / "disk";
    // The log goes away together with the archive, so the next boot flashes and then finds nothing
    // to restore.
    rename(outside("/media/hdd"), disk);
    const auto warned = [&] {
        EXPECT_EQ(screen(), "MessageBox");
        EXPECT_THAT(text("text"), AllOf(StartsWith("No backup can be restored"),
                                        HasSubstr("until the backup device is back: /media/usb/update/demobox\n\n"),
                                        EndsWith("Keep this image, and set the stick not to flash again?")));
    };
    const std::string mine = "config.misc.mine=set since the flash\n";
    boot();
    warned();
    // The question stands on yes, so down and ok refuse. The stick stays armed, and the next boot
    // flashes the added line away.
    press("down ok");
    sh("echo '" + mine + "' >>" + settings);
    boot();
    warned();
    EXPECT_THAT(read(settings), Not(HasSubstr(mine))) << "flashed again, as the user chose";
    // Yes disarms the stick, so the line added next survives the boot.
    press("ok");
    EXPECT_EQ(screen(), "Home");
    EXPECT_THAT(markers(), ElementsAre("Talvoroforce", "noforce")) << "the signature finds the stick for its log";
    sh("echo '" + mine + "' >>" + settings);
    boot();
    EXPECT_EQ(screen(), "Home");
    EXPECT_THAT(read(settings), HasSubstr(mine));

    // The backup device is back: its archive can still be restored, and the stick is taken back for good.
    remove("/media/hdd");
    rename(disk, outside("/media/hdd"));
    boot("updater");
    press("text text text");
    restoreAndReboot();
    EXPECT_EQ(read(channels), "#NAME Mine\n");
    EXPECT_THAT(markers(), ElementsAre("Talvoroforce", "noforce"));
    EXPECT_FALSE(exists(ownArchive));
}

TEST_F(Restore, AStickThatCannotBeDisarmedIsNotReleasedAndStaysKnownWhenOut) {
    pack();
    firstStart();
    sh("chmod 555 " + imageFolder);
    restoreUntil("Extra Plugins?");
    press("ok");
    until("run the installation wizards?");
    press("ok");
    EXPECT_THAT(text("text"), HasSubstr("Remove it now"));
    press("ok");
    ASSERT_EQ(ending(), box::Ending::Reboot);
    // As the log holds the stick's id without a release, the next start still knows of the stick
    // when it is out.
    EXPECT_THAT(log(), Not(HasSubstr("RELEASED")));

    takeOutStick();
    boot("updater");
    EXPECT_THAT(text("text"), HasSubstr("isn't plugged in")) << "each start says so";
    press("down ok");
    EXPECT_THAT(text("texto"), HasSubstr("isn't plugged in"));
}

TEST_F(Restore, KeepsTheArchiveWhileTheLogOfAnotherDeviceRemembersAStickThatIsOut) {
    pack();
    firstStart();
    // This id has no release line, so the log speaks for a second armed stick. The -- keeps printf
    // from taking the leading dash of its format for an option.
    sh("mkdir -p /media/sdb1/backup && printf -- '-> FORCE ID[fedcba98765432100123456789abcdef][update/other]\\n' "
       ">/media/sdb1/backup/TalvoronewFirms.log");
    restoreUntil("Extra Plugins?");
    press("ok");
    until("run the installation wizards?");
    press("ok");
    ASSERT_EQ(screen(), "MessageBox");
    EXPECT_THAT(text("text"), AllOf(HasSubstr("isn't plugged in"), HasSubstr("folder update/other on a computer")));
    EXPECT_THAT(markers(), ElementsAre("noforce")) << "the stick that flashed is disarmed all the same";
    EXPECT_TRUE(exists(ownArchive));
}

TEST_F(Restore, KnowsTheIdOfAStickSignatureSavedOnAComputer) {
    pack();
    firstStart();
    // A CR kept as part of the id would make it differ from the one in the log, and the stick
    // would not be released.
    write(imageFolder + "Talvoroforce", "Talvoroforce\r\n" + forceId + "\r\n");
    restoreAndReboot();
    EXPECT_THAT(markers(), ElementsAre("noforce"));
    EXPECT_FALSE(exists(ownArchive));
    EXPECT_THAT(log(), HasSubstr("-> FORCE ID RELEASED[" + forceId + "]\n->BACKUP RENAMED["));
}

TEST_F(Restore, LeavingKeepsAGenericArchiveWhileTheStickIsArmed) {
    pack(genericArchive);
    firstStart();
    sh("chmod 555 " + imageFolder);
    // Leaving the wizard without a restore tries to disarm the stick too, and gives the same
    // warning when that fails.
    press("red ok");
    EXPECT_THAT(text("text"), HasSubstr("Remove it now"));
    EXPECT_TRUE(exists(genericArchive));
}

TEST_F(Restore, DisarmsAStickThatAnotherLogNamesOrThatIsMountedElsewhereNow) {
    pack();
    // This log names a mount point where the stick no longer is. Once the disk's log is gone, the
    // wizard has to find update/demobox under /media/usb by itself.
    write("/media/usb/backup/TalvoronewFirms.log", "-> USB[/media/sdb1/]\n-> PATH[update/demobox]");
    firstStart();
    remove(logFile); // This archive is an older one, which the wizard finds first.
    restoreUntil("Finish restoration");
    EXPECT_THAT(markers(), ElementsAre("noforce"));
    EXPECT_FALSE(exists(ownArchive));
}

TEST_F(Restore, LeavingKeepsAGenericArchiveWhileTheArmedStickIsOut) {
    pack(genericArchive);
    firstStart();
    takeOutStick();
    boot();
    press("red ok");
    EXPECT_THAT(text("text"), HasSubstr("isn't plugged in"));
    // Declining another try still leads home, but the stick stays armed, so the archive stays and
    // the log doesn't say that the update was canceled.
    press("down ok");
    EXPECT_EQ(screen(), "Home");
    EXPECT_TRUE(exists(genericArchive));
    EXPECT_THAT(log(), Not(HasSubstr("CANCELED")));
}

/// The parameter is what stands at the stick's path after the flash.
class StickAway : public Restore, public testing::WithParamInterface<std::string> {
protected:
    /// From the first page to the warning before the reboot, on a start at which the armed stick isn't there.
    void restoreUntilWarned() {
        // The log must record the armed stick before it is taken out. Then the parameter decides
        // what the next boot meets: nothing at the stick's path, another stick with or without a
        // signature, or a log with other line ends or without an id.
        pack();
        firstStart();
        takeOutStick();
        if (GetParam() == "AnotherStick") {
            write(imageFolder + "noforce", "");
            write(imageFolder + "imageversion", "7.2.001\n");
        } else if (GetParam() == "AnotherSignedStick") {
            // Signed by an earlier update, whose log could not say that it was released.
            write(imageFolder + "noforce", "");
            write(imageFolder + "Talvoroforce", "Talvoroforce\nfedcba98765432100123456789abcdef\n");
        } else if (GetParam() == "LogSavedOnAComputer") {
            write(logFile, common::replaceAll(log(), "\n", "\r\n"));
        } else if (GetParam() == "OldUpdate") {
            // Without a FORCE ID line, only the device, the path and the FORCE MODE line tell of
            // the armed stick.
            write(logFile, "-> USB[/media/usb/]\n-> PATH[update/demobox]\n-> FORCE MODE ENABLED\n-> WAIT FOR REBOOT");
        }
        boot();
        press("green");
        until("Extra Plugins?");
        press("ok");
        // Behind the questions that stand on screen, the status text asks for no answer.
        EXPECT_THAT(text("text"), AllOf(HasSubstr(away), Not(HasSubstr("choose yes"))));
        until("run the installation wizards?");
        press("ok");
        ASSERT_EQ(screen(), "MessageBox");
        EXPECT_THAT(text("text"), AllOf(StartsWith(away), HasSubstr("Plug it in now and choose yes."),
                                        HasSubstr("folder update/demobox on a computer"), EndsWith("Try again?")));
        EXPECT_TRUE(exists(ownArchive));
    }
    const std::string away = "A USB stick that was set to flash an image isn't plugged in.";
};

TEST_P(StickAway, KeepsTheArchiveAndSaysThatTheStickWillFlashAgain) {
    restoreUntilWarned();
    // No to another try doesn't hold up the reboot; it only leaves the archive under its name.
    press("down ok");

    EXPECT_EQ(ending(), box::Ending::Reboot);
    EXPECT_TRUE(exists(ownArchive)) << "plugged in again, the stick flashes again";
    EXPECT_THAT(log(), AllOf(HasSubstr("->ERROR [" + away), Not(HasSubstr("BACKUP RENAMED"))));
    // The stick that took the armed one's place keeps its files as they were.
    if (GetParam() == "AnotherStick") {
        EXPECT_THAT(markers(), ElementsAre("imageversion", "noforce"));
    }
}

/// An update of an earlier version wrote no id, so only the other two can be known by theirs.
using SignedStickAway = StickAway;

TEST_P(SignedStickAway, IsDisarmedWhenPluggedInAgainBeforeTheReboot) {
    restoreUntilWarned();
    // Trying again while the stick is out brings the same question back instead of the reboot.
    press("ok");
    ASSERT_EQ(screen(), "MessageBox") << "still out";
    // The stick comes back at /media/sdb1 and not at /media/usb, so the id in its signature has to
    // identify it, not the logged path.
    plugInSignedStickWhileRunning();
    press("ok");

    EXPECT_EQ(ending(), box::Ending::Reboot);
    EXPECT_FALSE(exists(ownArchive));
    EXPECT_TRUE(exists(backups + "Talvorobackup_demobox.done.tar.gz"));
    // The two lines must follow each other directly: the stick is released first, and only then is
    // the archive renamed.
    EXPECT_THAT(log(), AllOf(HasSubstr("\n-> FORCE ID RELEASED[" + forceId + "]\n->BACKUP RENAMED["),
                             HasSubstr("\n-> NOFORCE RESTORED")));
}

INSTANTIATE_TEST_SUITE_P(AfterTheFlash, StickAway,
                         testing::Values("NoStick", "AnotherStick", "AnotherSignedStick", "LogSavedOnAComputer",
                                         "OldUpdate"),
                         [](const auto& test) { return test.param; });
// The alias gives the same fixture a second suite name, so the test of the returning stick can run
// with fewer parameters than StickAway.
INSTANTIATE_TEST_SUITE_P(AfterTheFlash, SignedStickAway, testing::Values("NoStick", "AnotherStick"),
                         [](const auto& test) { return test.param; });

} // namespace
