/*
 * Drives a simulated box by key presses from an old image through backup, flash and restore
 * wizard, then compares what came back with what was saved. The first test walks the plain path
 * and compares files by content and mode. WholeWayWithoutTheStick and its alias park the armed
 * stick in a scratch folder by renaming it, then put it back and expect one more flash before the
 * box settles. The last suite looks at symbolic links, both after a flash and on a box restored in
 * place. /etc/survives, written before a boot, tells an ordinary start from a flash, which would
 * wipe it.
 */
#include "restore_scenario.h"

#include <map>
#include <sstream>

namespace {

using WholeWay = Scenario;

// What a backed-up path is compared by: its bytes and its permission bits, not its owner or times.
struct File {
    std::string content;
    std::filesystem::perms mode;
};

TEST_F(WholeWay, FromTheOldImageToTheNewWithKeysAlone) {
    const std::string settings = "/etc/enigma2/settings";
    const std::string archive = "/media/hdd/backup/Talvorobackup_demobox.tar.gz";
    const std::string stick = "/media/usb/update/demobox/";
    // status() follows symbolic links, so for a link the mode is that of its target.
    const auto file = [&](const std::string& path) { return File{read(path), status(outside(path)).permissions()}; };

    // The old image, after years of use.
    write(settings,
          "config.misc.firstrun=false\nconfig.osd.language=en_GB\nconfig.Nims.0.diseqcA=192\n"
          "config.skin.primary_skin=Old/skin.xml\nconfig.misc.place=Coru\xf1"
          "a\n",
          0600);
    // The count of 16 is needed: without it the string would end at the NUL, after the 9 bytes of
    // "services" and its newline.
    write("/etc/enigma2/lamedb", std::string("services\n\0\xff\r\nend", 16), 0664);
    write("/etc/enigma2/bouquets.tv", "#NAME Mine\n");
    // Apostrophe, spaces, ampersand and an accented letter in one name would break a shell command
    // that doesn't quote it.
    write("/etc/enigma2/userbouquet.Ana's films & más.tv", "#NAME Películas\n", 0666);
    write("/etc/tuxbox/config/cam.server", "password = secret\n", 0400);
    write("/usr/script/nightly.sh", "#!/bin/sh\n", 0750);
    // Lies outside the backup, so its absence after the second boot shows that the image was
    // really replaced.
    write("/etc/not-backed-up", "");
    boot("updater");
    sh("opkg update && opkg install enigma2-plugin-extensions-weather enigma2-plugin-extensions-radio openvpn");
    press("green green");
    until("Press [GREEN] for reboot");

    // Filled from the archive's own listing, so whatever was packed gets compared at the end. It
    // has to be read now, as the flash wipes these files.
    std::map<std::string, File> backedUp;
    std::istringstream listing(sh("tar -tzf " + archive));
    for (std::string name; std::getline(listing, name);) {
        // tar lists folders with a trailing slash and names without a leading one: "etc/enigma2/"
        // is skipped, "etc/enigma2/lamedb" becomes "/etc/enigma2/lamedb".
        if (!name.ends_with('/'))
            backedUp['/' + name] = file('/' + name);
    }
    // The loop at the end can't notice a file that was never packed, so these are asked for by
    // name.
    for (const char* path : {"/etc/enigma2/lamedb", "/etc/enigma2/userbouquet.Ana's films & más.tv",
                             "/etc/tuxbox/config/cam.server", "/usr/script/nightly.sh"})
        EXPECT_TRUE(backedUp.contains(path)) << path;
    press("green");
    wait(10);
    ASSERT_EQ(ending(), box::Ending::Reboot);

    // The second boot flashes, and the wizard needs keys only for its questions.
    boot();
    ASSERT_EQ(screen(), "FirstUpdate");
    EXPECT_FALSE(exists("/etc/not-backed-up"));
    EXPECT_FALSE(exists("/usr/script/nightly.sh"));
    until("Continue(20)");
    until("Detected the following plugins");
    EXPECT_THAT(rows("list"), testing::UnorderedElementsAre("extensions-radio", "extensions-weather", "openvpn"));
    // Takes the radio plugin off the list, so that at the end it must be missing while the other
    // two are installed.
    select("extensions-radio");
    press("ok green");
    until("Extra Plugins?");
    press("ok");
    until("run the installation wizards?");
    press("ok");
    ASSERT_EQ(ending(), box::Ending::Reboot);
    // A disarmed stick has "noforce" and neither of the two force files; otherwise the next boot
    // would flash again.
    EXPECT_TRUE(exists(stick + "noforce"));
    EXPECT_FALSE(exists(stick + "force"));
    EXPECT_FALSE(exists(stick + "Talvoroforce"));
    EXPECT_FALSE(exists(archive));
    const std::string log = read("/media/hdd/backup/TalvoronewFirms.log.bk");
    EXPECT_THAT(log, testing::ContainsRegex("CURRENT VERSION\\[7.3.001\\].*NEW VERSION\\[7.4.002\\].*END - REBOOT"));
    EXPECT_THAT(log, Not(HasSubstr("ERROR")));

    // The third is an ordinary start.
    write("/etc/survives", "");
    boot();
    wait(60);
    EXPECT_EQ(screen(), "Home");
    EXPECT_TRUE(exists("/etc/survives"));
    EXPECT_THAT(read("/etc/image-version"), HasSubstr("version=7.4\n"));
    const std::string installed = sh("opkg list-installed");
    EXPECT_THAT(installed, testing::AllOf(HasSubstr("extensions-weather "), HasSubstr("openvpn ")));
    EXPECT_THAT(installed, Not(HasSubstr("extensions-radio ")));

    const std::string skinKey = "config.skin.primary_skin";
    std::string& repaired = backedUp.at(settings).content;
    // The restore is expected to comment out the old skin. Only the key is replaced, so the line
    // becomes "# # config.skin.old_primary_skin=Old/skin.xml" and the rest of the settings must
    // match byte for byte. `repaired` refers into the map, so the loop below sees the change.
    repaired.replace(repaired.find(skinKey), skinKey.size(), "# # config.skin.old_primary_skin");
    for (const auto& [path, old] : backedUp) {
        EXPECT_EQ(file(path).content, old.content) << path;
        EXPECT_EQ(file(path).mode, old.mode) << path;
    }
}

/// The parameter is what stands at the stick's path once the box has flashed: nothing, or another stick.
class WholeWayWithoutTheStick : public Scenario, public testing::WithParamInterface<std::string> {
protected:
    const std::string archive = "/media/hdd/backup/Talvorobackup_demobox.tar.gz";
    const std::string stick = "/media/usb/update/demobox/";

    /// From the first page of the restore wizard to the reboot; `warned` says whether the stick was missed.
    void restoreWithKeys(bool warned) {
        // A failed ASSERT leaves only this helper; the calling test carries on with its next step.
        ASSERT_EQ(screen(), "FirstUpdate");
        press("green");
        until("Extra Plugins?");
        press("ok");
        until("run the installation wizards?");
        press("ok");
        // The question comes after the wizard's last page and before the reboot. "down ok" picks
        // no, which leaves the stick armed.
        if (warned) {
            ASSERT_EQ(screen(), "MessageBox");
            EXPECT_THAT(text("text"), HasSubstr("A USB stick that was set to flash an image isn't plugged in."));
            press("down ok");
        }
        ASSERT_EQ(ending(), box::Ending::Reboot);
        EXPECT_EQ(read("/etc/enigma2/userbouquet.mine.tv"), "#NAME Mine\n");
    }

    /// The stick that was out is plugged in again: it flashes, the wizard restores and disarms it, and the next start
    /// is ordinary.
    void plugInTheArmedStick() {
        // Another stick may stand here, and a folder can't be renamed onto one that holds files.
        remove("/media/usb");
        rename(scratch / "stick", outside("/media/usb"));
        boot();
        // Where expectOrdinaryStart ran before, it left this file, and only a flash takes it away.
        EXPECT_FALSE(exists("/etc/survives")) << "the stick was still armed";
        restoreWithKeys(false);
        EXPECT_FALSE(exists(archive));
        EXPECT_TRUE(exists(stick + "noforce"));
        EXPECT_FALSE(exists(stick + "force"));
        EXPECT_FALSE(exists(stick + "Talvoroforce"));
        expectOrdinaryStart(false);
    }

    /// Each start with the armed stick out says so, and no lets it be.
    void passAwayWarning() {
        ASSERT_EQ(screen(), "MessageBox");
        EXPECT_THAT(text("text"),
                    AllOf(StartsWith(away), HasSubstr("Plug it in now and choose yes."), EndsWith("Try again?")));
        press("down ok");
    }
    // Opens the message at a start and also turns up inside the updater's own text.
    const std::string away = "A USB stick that was set to flash an image isn't plugged in.";

    /// A start with nothing to finish, at which the armed stick is out or not.
    void expectOrdinaryStart(bool stickOut) {
        write("/etc/survives", "");
        boot();
        if (stickOut)
            passAwayWarning();
        wait(60);
        EXPECT_EQ(screen(), "Home");
        EXPECT_TRUE(exists("/etc/survives")) << "the box has flashed again";
    }
};

TEST_P(WholeWayWithoutTheStick, FlashesOnceMoreWhenTheStickComesBackAndThenNoMore) {
    write("/etc/enigma2/userbouquet.mine.tv", "#NAME Mine\n");
    boot("updater");
    press("green green");
    until("Press [GREEN] for reboot");
    press("green");
    wait(10);
    ASSERT_EQ(ending(), box::Ending::Reboot);

    // It flashes, and the stick is taken out before the new image first starts.
    folder.flashIfDue();
    // Flashing by hand above leaves a gap before the first start. The rename keeps the stick's
    // files as they are, still armed, for plugInTheArmedStick.
    rename(outside("/media/usb"), scratch / "stick");
    // The path then exists and even holds a disarmed folder, yet the warning must appear just as
    // with nothing plugged in.
    if (GetParam() == "AnotherStick") {
        write(stick + "noforce", "");
        write(stick + "imageversion", "7.2.001\n");
    }
    boot();
    restoreWithKeys(true);
    // The archive keeps its name because the armed stick will flash again and the wizard will need
    // it then; it goes once that stick is disarmed.
    EXPECT_TRUE(exists(archive));
    expectOrdinaryStart(true);

    // Plugged in again, weeks later.
    plugInTheArmedStick();
}

INSTANTIATE_TEST_SUITE_P(AfterTheFlash, WholeWayWithoutTheStick, testing::Values("TakenOut", "AnotherStick"),
                         [](const auto& test) { return test.param; });

/// The parameter is what the updater does while the stick that it armed is out: it is opened and left at the backup,
/// or it takes another stick to the end.
using WholeWayWithAnArmedStickOut = WholeWayWithoutTheStick;

// The alias gives the same fixture a second suite name, so these parameter values don't mix with
// those above.
TEST_P(WholeWayWithAnArmedStickOut, RemembersTheStickUntilItIsDisarmed) {
    const std::string zip = "/media/usb/Talvoro-7.4.002-demobox_usb.zip";
    write("/etc/enigma2/userbouquet.mine.tv", "#NAME Mine\n");
    boot("updater");
    press("green green");
    until("Press [GREEN] for reboot");
    // Leaves after the backup without rebooting; the stick is armed by then, as the next opening
    // of the updater shows.
    press("red ok");
    ASSERT_EQ(screen(), "Home") << "exit and flash later";
    rename(outside("/media/usb"), scratch / "stick");

    boot("updater");
    passAwayWarning();
    EXPECT_THAT(text("texto"), HasSubstr(away));
    if (GetParam() == "LeftAtTheBackup") {
        press("green green red red");
    } else {
        create_directories(outside("/media/usb"));
        // Only the zip is copied, so this stick starts unarmed. Cutting the 11 characters of
        // "/media/usb/" leaves a relative name; joining an absolute path would discard `scratch`.
        copy_file(scratch / "stick" / zip.substr(std::string("/media/usb/").size()), outside(zip));
        boot("updater");
        passAwayWarning();
        press("green green");
        until("Press [GREEN] for reboot");
        EXPECT_THAT(text("texto"), HasSubstr(away));
        press("green");
        wait(10);
        ASSERT_EQ(ending(), box::Ending::Reboot);
        boot();
        // The second stick has flashed and is in, but the first is still out and armed, so the
        // warning is due.
        restoreWithKeys(true);
        EXPECT_TRUE(exists(archive));
        expectOrdinaryStart(true);
    }

    plugInTheArmedStick();
}

INSTANTIATE_TEST_SUITE_P(Updater, WholeWayWithAnArmedStickOut,
                         testing::Values("LeftAtTheBackup", "AnotherStickToTheEnd"),
                         [](const auto& test) { return test.param; });

/// The parameter says where the archive is restored.
class WholeWayWithLinks : public Scenario, public testing::WithParamInterface<std::string> {};

TEST_P(WholeWayWithLinks, EveryFileReadsTheSameUnderItsPath) {
    // One line per file with path, mode and content, sorted so that two runs compare as strings.
    // -L reads through links, and the dangling one drops out because it leads to no regular file.
    const std::string readAll =
        "find -L /etc/tuxbox/config /etc/tuxbox/conf /etc/CCcam.cfg /etc/wireguard /usr/camd /usr/script /usr/keys "
        "/etc/keys /usr/share/enigma2/picon -type f | sort | while read -r file; do "
        "echo \"$file $(stat -Lc %a \"$file\") $(cat \"$file\")\"; done; stat -Lc %a /etc/tuxbox/config /etc/wireguard";
    // Inode and change time are listed too, so a file rewritten with the same content would still
    // show.
    const std::string listDisk = "cd /media/hdd; find picon scripts -exec stat -c '%n %i %a %z' {} +";
    boot("updater");
    // put() writes each file's own path into it, so /var/cfg/server holds "/var/cfg/server" and a
    // link that ends at the wrong file shows in the listing.
    sh(R"(set -e
        put() { for file; do mkdir -p "${file%/*}"; echo "$file" >"$file"; done; }
        # Links into the flash: listed, below a listed one, inside a listed folder, and between backed-up files.
        put /var/cfg/server /var/cfg/sub/user /var/conf/oscam-ymod /var/etc/cam.cfg /var/wg.key /opt/cams/cam
        put /etc/wireguard/wg0.conf /usr/camd/own
        chmod 700 /var/cfg /etc/wireguard; chmod 600 /var/wg.key
        ln -s /var/cfg /etc/tuxbox/config; ln -s ../../var/conf /etc/tuxbox/conf; ln -s /var/etc/cam.cfg /etc/CCcam.cfg
        ln -s /var/cfg/server /var/cfg/absolute; ln -s ../wg.key /var/cfg/beside; ln -s server /var/cfg/near
        ln -s /var/wg.key /etc/wireguard/key; ln -s /opt/cams /usr/camd/more; ln -s /gone /usr/camd/dangling
        # Links onto a device: listed, above a pattern, and by way of a link that no backup holds.
        put /media/hdd/picon/1.png /media/hdd/scripts/nightly.sh
        rm -r /usr/share/enigma2/picon; ln -s /media/hdd/picon /usr/share/enigma2/picon
        ln -s /hdd/scripts /usr/script; ln -s /media/hdd/scripts /var/scripts; ln -s /var/scripts /usr/camd/scripts
        # Two names for one folder.
        put /etc/keys/a; ln /etc/keys/a /etc/keys/hard; ln -s /etc/keys/a /etc/keys/soft; ln -s /etc/keys /usr/keys)");
    const std::string files = sh(readAll);
    const std::string disk = sh(listDisk);
    press("green green");
    until("Press [GREEN] for reboot");
    // Files reached by links onto the disk must stay out of the archive.
    EXPECT_THAT(sh("tar -tzf /media/hdd/backup/*.gz"), Not(testing::ContainsRegex("1.png|nightly")));

    if (GetParam() == "InPlace") {
        // Without a flash the files are still there, so two are altered to prove that the restore
        // writes them. tee keeps the inode, so the hard link changes along with /etc/keys/a.
        sh("echo changed | tee /var/cfg/server /etc/keys/a");
        press("text text text");
    } else {
        boot();
        ASSERT_FALSE(exists("/var/cfg"));
    }
    // Here the new image already has /usr/keys as a link, and the restore must keep it; on the
    // plain image it ends as something other than a link.
    if (GetParam() == "OnAnImageWithTheAlias")
        sh("mkdir /etc/keys; ln -s /etc/keys /usr/keys");
    press("green");
    wait(3.5);
    ASSERT_THAT(text("text"), HasSubstr("Finish restoration"));

    EXPECT_EQ(sh(readAll), files);
    EXPECT_EQ(sh(listDisk), disk);
    // Links must come back with their text as written, the relative "server" included, not as
    // copies or resolved paths.
    EXPECT_EQ(sh("for link in /usr/share/enigma2/picon /usr/script /etc/tuxbox/config/near; do readlink $link; done"),
              "/media/hdd/picon\n/hdd/scripts\nserver\n");
    EXPECT_EQ(is_symlink(outside("/usr/keys")), GetParam() != "OnAPlainImage");
    // After a flash the image's own picon folder stands where the link belongs and is set aside
    // under this name. In place the link is already there, so nothing is moved.
    EXPECT_EQ(exists("/usr/share/enigma2/picon.before-restore/readme"), GetParam() != "InPlace");
}

INSTANTIATE_TEST_SUITE_P(Restored, WholeWayWithLinks,
                         testing::Values("OnAPlainImage", "OnAnImageWithTheAlias", "InPlace"),
                         [](const auto& test) { return test.param; });

} // namespace
