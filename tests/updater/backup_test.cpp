/*
 * Runs the backup step of the updater through its screens and checks that a new archive replaces
 * the earlier ones only when it is complete. The archive is first written as .part; on success the
 * current one becomes .old and the new one takes its name. On failure the updater halts, both
 * earlier archives keep their contents, and no image is unpacked. Faults are brought about inside
 * the running box, and after a halt the green key leads back to where runBackup() can be called
 * again.
 */
#include "updater_scenario.h"

using namespace testing;

namespace {

class UpdaterBackup : public UpdaterScenario {
protected:
    // The two files hold plain words instead of archives, so a test can tell by content which of
    // them was moved, replaced or left alone.
    void bootWithEarlierArchives() {
        boot("updater");
        sh("echo last >" + archive + "; echo first >" + archive + ".old");
    }

    // Checks the screen, the contents of both archives, the names in the folder (no .part may be
    // left), the end of the log and the detailed reason. The missing image folder shows that the
    // updater stopped before the zip.
    void expectFailureThatLosesNothing(const std::string& reason) {
        const std::string message = "ERROR creating copy. See /tmp/zelnewfirm.log for more info - " + archive;
        expectHalt(message);
        EXPECT_EQ(sh("cat " + archive + ' ' + archive + ".old"), "last\nfirst\n");
        EXPECT_EQ(names("/media/hdd/backup"),
                  "Talvorobackup_demobox.tar.gz Talvorobackup_demobox.tar.gz.old TalvoronewFirms.log");
        EXPECT_THAT(sh("cat " + log), EndsWith("Common settings: Yes\n->ERROR [" + message + "]\n"));
        EXPECT_THAT(read("/tmp/zelnewfirm.log"), HasSubstr(reason));
        EXPECT_FALSE(exists(imageFolder));
    }
};

TEST_F(UpdaterBackup, ReplacesTheEarlierArchivesOneByOne) {
    bootWithEarlierArchives();
    // The mode 0666 matters: if the leftover file were reused as it is, the new archive would not
    // end up with the mode 600 that is checked below.
    write(archive + ".part", "left by a power cut", 0666);
    write("/media/hdd/images/config/settings", "");
    sh("opkg update && opkg install openvpn");
    runBackup();

    EXPECT_EQ(names("/media/hdd/backup"),
              "Talvorobackup_demobox.tar.gz Talvorobackup_demobox.tar.gz.old TalvoronewFirms.log");
    // "last" has moved on to .old, and "first", which was there before, is gone.
    EXPECT_EQ(read(archive + ".old"), "last\n");
    EXPECT_EQ(sh("stat -c %a " + archive), "600\n");
    EXPECT_EQ(sh("tar -xzOf " + archive + " etc/enigma2/lamedb"), read("/etc/enigma2/lamedb"));
    EXPECT_THAT(sh("tar -xzOf " + archive + " etc/plugins"), HasSubstr("openvpn\n"));
    EXPECT_FALSE(exists("/media/hdd/images/config"));
}

TEST_F(UpdaterBackup, FailsTwiceOnAFullDeviceAndThenSucceeds) {
    // The device holds 262,144 bytes. The 300,000 random bytes written below can't be compressed,
    // so the archive is sure not to fit.
    options.smallDevices["/media/hdd"] = 256 << 10;
    bootWithEarlierArchives();
    sh("mkdir -p /usr/keys && head -c 300000 /dev/urandom >/usr/keys/big");
    // The second round shows that the first neither kept space with a partial archive nor pushed
    // an earlier one out.
    for (int run = 0; run < 2; ++run) {
        runBackup();
        expectFailureThatLosesNothing("No space left on device");
        press("green");
    }
    remove("/usr/keys/big");
    runBackup();
    EXPECT_EQ(text("key_green"), "Reboot");
}

TEST_F(UpdaterBackup, NothingButAWholeArchiveCounts) {
    struct Fault {
        std::string cause; ///< A shell command.
        std::string cure;
        std::string reason;
    };
    // Runs `then` after the real tar has done as the case says; "$2" is the archive.
    const auto faultyTar = [](const std::string& when, const std::string& then, const std::string& reason) {
        // Writes a script in place of tar. It passes its arguments to the real tar and leaves with
        // that status on failure; if the first argument isn't `when` it ends well, otherwise it
        // runs `then`, whose status becomes tar's.
        return Fault{"printf '%s\\n' '#!/bin/sh' 'busybox=/run/box/bin/busybox' '$busybox tar \"$@\" || exit' "
                     "'[ $1 = " +
                         when + " ] || exit 0' '" + then + "' >/usr/bin/tar; chmod +x /usr/bin/tar",
                     "rm /usr/bin/tar", reason};
    };
    // The first four stop the collecting of files and lists. Of the others, one cuts off the last
    // four bytes, where gzip keeps the length, one overwrites bytes from offset 200, one leaves a
    // valid but much smaller archive and dies, and one deletes the archive once it has been read
    // back.
    const std::vector<Fault> faults{
        {"chmod 0 /etc/enigma2/lamedb", "chmod 644 /etc/enigma2/lamedb", "lamedb': Permission denied"},
        {"mkdir -p /usr/keys; touch /usr/keys/a; chmod 0 /usr/keys", "chmod 755 /usr/keys", "/usr/keys/"},
        {"rm -f /etc/plugins; chmod 555 /etc", "chmod 755 /etc", "can't write /etc/plugins"},
        {"mv /usr/bin/opkg /tmp; printf '#!/bin/sh\\nexit 255' >/usr/bin/opkg; chmod +x /usr/bin/opkg",
         "mv /tmp/opkg /usr/bin", "can't list the installed packages"},
        faultyTar("-cvzf", "truncate -s $(($(stat -c %s $2) - 4)) $2", "can't be read back"),
        faultyTar("-cvzf", "printf flipped | dd of=$2 bs=1 seek=200 conv=notrunc", "can't be read back"),
        faultyTar("-cvzf", "$busybox tar -czf $2 /etc/plugins; kill -9 $$", "tar failed"),
        faultyTar("-tzf", "rm $2", "can't rename")};

    bootWithEarlierArchives();
    // One boot serves all cases, because each has to leave the earlier archives as they were and
    // is cured before the next begins.
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.cause);
        sh(fault.cause);
        runBackup();
        expectFailureThatLosesNothing(fault.reason);
        sh(fault.cure);
        press("green");
    }
}

TEST_F(UpdaterBackup, GoingBackDropsThePendingBackup) {
    boot("updater");
    press("green");
    for (const std::string key : {"red", "exit"}) {
        press("green green");
        EXPECT_EQ(text("texto"), "Creating backup file... Please wait\n-> " + archive);
        // The backup is announced but hasn't begun. Five seconds would be enough for it, as the
        // single green press after the loop shows.
        press(key);
        wait(5);
        EXPECT_EQ(text("key_red"), "Back");
        EXPECT_FALSE(exists(archive));
    }
    press("green");
    wait(5);
    EXPECT_EQ(names("/media/hdd/backup"), "Talvorobackup_demobox.tar.gz TalvoronewFirms.log");
}

TEST_F(UpdaterBackup, TheOptionsDecideWhatItHolds) {
    write("/etc/TalvoroNewFirms.xml", "/opt/extra\n");
    write("/opt/extra", "");
    write("/usr/share/enigma2/MySkin/skin.xml", "");
    boot("updater");
    press("green");
    ASSERT_EQ(rows("config").size(), 7);
    for (const char* option : {"Include channel list", "** (Talvoro Staff) Include plugins",
                               "** (Talvoro Staff) Include custom", "Leave the default skin"}) {
        // Turns each option away from its default: channels go off, the two staff options go on,
        // and the default skin is no longer left alone.
        select(option);
        press("right");
    }
    press("green");
    const std::string summary = "-> Channels: No | Picon files a other images: Yes | Scripts and camd files: Yes | "
                                "Common settings: Yes | Plugins and Skins: Yes | Extra files of .xml: Yes";
    EXPECT_EQ(text("file"), summary);
    EXPECT_THAT(read(log), EndsWith("\n* " + summary + '\n'));
    wait(1.5);

    // lamedb belongs to the channels, which were switched off above.
    EXPECT_THAT(sh("tar -tzf " + archive),
                AllOf(HasSubstr("opt/extra"), HasSubstr("MySkin/skin.xml"), Not(HasSubstr("lamedb"))));
    // The skin choice isn't part of the summary; it travels as a setting inside the archive, where
    // the new image can read it.
    EXPECT_THAT(sh("tar -xzOf " + archive + " etc/enigma2/settings"),
                HasSubstr("config.misc.zelnewfirms_skin_default=false\n"));
}

TEST_F(UpdaterBackup, FailsWhenTheSkinChoiceCannotTravelInIt) {
    bootWithEarlierArchives();
    press("green");
    select("Leave the default skin");
    press("right red");
    // The choice has to be written to the settings before they are packed. When that fails, the
    // backup fails too instead of carrying the old choice.
    sh("chmod 555 /etc/enigma2");
    runBackup();
    expectFailureThatLosesNothing("skin choice");
    sh("chmod 755 /etc/enigma2");
}

TEST_F(UpdaterBackup, WarnsWhenTheNewImageWouldRestoreAnotherArchive) {
    bootWithEarlierArchives();
    // Moves the backup to the USB stick, while the earlier archive stays on the hard disk. That
    // one would be found first after flashing, so the text must name it.
    press("yellow down ok");
    runBackup();
    EXPECT_THAT(text("file"), StartsWith("/media/usb/backup/Talvorobackup_demobox.tar.gz ("));
    EXPECT_THAT(text("texto"), EndsWith("will restore this other backup unless you remove it: " + archive));
}

} // namespace
