/*
 * Drives the updater by key presses from the backup to its end: a reboot that flashes the stick,
 * the online flash, or a plain finish. After the archive is made, the image is unpacked, a block
 * with device, folder and versions goes to the log, and the markers that arm the stick come last.
 * An active marker (force, force.update, Talvoroforce) makes the receiver flash, while noforce
 * doesn't, so tests of failures end with expectNoActiveMarker(). Faults come from replaced
 * programs, write-protected folders and small devices, and later runs must take back what earlier
 * ones armed.
 */
#include "common/text.h"
#include "updater_scenario.h"

using namespace testing;

namespace {

class UpdaterFinish : public UpdaterScenario {
protected:
    /// A stick whose image is unpacked already, with this marker.
    void unpackedStick(const std::string& marker) {
        // Without the zip, the unpacked folder is what the stick has to offer.
        remove(zip);
        write(imageFolder + "imageversion", "7.5\n");
        write(imageFolder + marker, "");
    }

    /// A zip that puts the receiver into force mode by itself.
    void writeForcingZip(const std::string& path) {
        // The image is 1,048,576 bytes of one letter: large once unpacked, tiny as a zip. The
        // folder update/other belongs to a different model.
        writeZip(path, {{"update/demobox/force", ""},
                        {"update/demobox/force.update", ""},
                        {"update/other/force", ""},
                        {"update/demobox/rootfs.bin", std::string(1 << 20, 'r')}});
    }

    // Opens the updater again in the running box, so files, markers and logs of the previous run
    // are still there, unlike after a boot with a new scenario.
    void reopen() {
        select("Talvoro updates wizard");
        press("ok");
    }

    void expectNoActiveMarker() {
        // Searches every device, not just the stick. -name compares whole names, so noforce isn't
        // found.
        EXPECT_EQ(sh("find /media -name force -o -name force.update -o -name Talvoroforce"), "");
    }

    // The message must close with ok and leave the button as it was, so that the user can try
    // again once the cause is gone.
    void expectRefusal(const std::string& start) {
        press("green");
        EXPECT_THAT(text("text"), StartsWith(start));
        press("ok");
        EXPECT_EQ(text("key_green"), "Flash online");
    }
};

TEST_F(UpdaterFinish, FromTheZipToTheFlashedImage) {
    // Three leftovers of an older image. As the names below show, old.bin is cleared away, while
    // the hidden file and the subfolder stay.
    for (const char* name : {"old.bin", ".hidden", "sub/kept"})
        write(imageFolder + name, "");
    boot("updater");
    EXPECT_THAT(rows("config"), ElementsAre(StartsWith("Source->\tZIP: Talvoro-7.4.002-demobox_usb.zip (")));
    runBackup();

    const std::string installing = "It will be installed: update/demobox/->7.4.002";
    EXPECT_THAT(text("file"), MatchesRegex(archive + R"( \([0-9.]+ [A-Za-z]+\) - Backup generated\.)"));
    EXPECT_EQ(text("texto"), "\nPress [GREEN] for reboot box and flash new usb image.\n* ZIP File decompresed - " +
                                 installing + "\n\nIf the installation does not start automatically: " + instructions);
    EXPECT_EQ(names(imageFolder), "Talvoroforce force imageversion kernel.bin rootfs.bin sub");
    EXPECT_TRUE(exists(imageFolder + ".hidden"));
    const std::string signature = read(imageFolder + "Talvoroforce");
    // The file holds its own name and an ID of 32 hexadecimal digits. The first row takes 13
    // characters with its newline, which is why substr(13, 32) below cuts out the ID to compare it
    // with the log.
    EXPECT_THAT(signature, MatchesRegex("Talvoroforce\n[0-9a-f]{32}\n"));
    EXPECT_THAT(read(log),
                HasSubstr("Yes\n->DELETED FOLDER [/media/usb/][update/demobox]\n\n-> BOX[[101]Demo receiver - "));
    EXPECT_THAT(read(log), HasSubstr("]\n-> CURRENT VERSION[7.3.001]\n-> USB[/media/usb/]\n-> PATH[update/demobox]"
                                     "\n-> SOURCE USB[7.4.002]\n-> MEDIA[/media/hdd/]\n-> NET[False]\n-> MONT[2]"
                                     "\n-> BACKUP[" +
                                     archive + " ("));
    // The order of the rows is the order of the steps: the ID is logged before the markers are
    // switched, so a stick that is armed can be recognised later.
    EXPECT_THAT(read(log),
                EndsWith(")]\n**************************\n-> ZIP[* ZIP File decompresed - " + zip +
                         "->/media/usb/]\n-> INFO[* ZIP File decompresed - " + installing + "\n\n" + instructions +
                         "]\n-> FORCE ID[" + signature.substr(13, 32) +
                         "][update/demobox]\n-> NOFORCE RENAMED\n-> FORCE MODE ENABLED\n-> WAIT FOR REBOOT"));

    // Once the reboot is announced, further keys don't stop it. The text still stands after 8.5
    // seconds, and one second later the box has ended.
    press("green ok exit");
    wait(8.5);
    EXPECT_EQ(text("text"), "The system will be rebooted to flash image\n" + installing + '\n' + instructions);
    wait(1);
    ASSERT_EQ(ending(), box::Ending::Reboot);

    // Starts with the armed stick plugged in, so what comes up is the flashed image: version 7.4
    // and its first screen.
    boot();
    EXPECT_THAT(read("/etc/image-version"), HasSubstr("version=7.4\n"));
    EXPECT_EQ(screen(), "FirstUpdate");
}

TEST_F(UpdaterFinish, AwkwardNamesWorkEverywhere) {
    // A quote, a semicolon, a star and blanks in the names would each break an unquoted shell
    // command, or make it act on other files.
    const std::string disk = "/media/Ann's disk; *";
    const std::string stick = "/media/Bob's usb stick";
    remove("/media/hdd");
    remove("/media/usb");
    write(disk + "/film", "");
    write("/etc/enigma2/userbouquet.\"Ann's\" list.tv", "channels");
    // Besides the image, the zip has a second folder and a file at the top. The double blank in
    // "root  fs.bin" must survive the reading of the zip's listing.
    writeZip(stick + "/Talvoro 'new'_USB.zip", {{"update/demobox/root  fs.bin", "root"},
                                                {"update/demobox/noforce", ""},
                                                {"second folder/año \"1\".bin", "boot loader"},
                                                {"read me", "top"}});
    boot("updater");
    EXPECT_THAT(text("texto"),
                HasSubstr("free (Existing network mount. Can't be used)\nBackup Disk: " + disk + "/ -> "));
    runBackup();

    EXPECT_THAT(text("texto"), HasSubstr("* ZIP File decompresed - Usb path form image firmware: update/demobox"));
    EXPECT_EQ(names(stick + "/update/demobox"), "Talvoroforce force root  fs.bin");
    EXPECT_THAT(sh("tar -tzf /media/Ann*/backup/*.gz"), HasSubstr("etc/enigma2/userbouquet.\"Ann's\" list.tv\n"));
}

TEST_F(UpdaterFinish, AFailedUnpackLeavesNoActiveMarker) {
    struct Fault {
        std::string afterUnzip; ///< A shell command.
        std::string message;
    };
    // In order: a file shorter than the zip says, a failure without a message, one with a message,
    // and one that hits calls with -p alone. The last names the marker file, because markers are
    // fetched by such a call after the image.
    const std::vector<Fault> faults{
        {"truncate -s 9 " + imageFolder + "rootfs.bin",
         "ERROR decompresing ZIP File\nThe unzipped files do not match the contents of the zip file!\nFile: " + zip +
             "\nInstall Path: /media/usb/:\n->/media/usb/ :: update/demobox/ :: rootfs.bin-1048576"},
        {"false", "* ERROR decompresing ZIP File - unzip: exit status 1"},
        {"echo 'unzip: write error' >&2; false", "* ERROR decompresing ZIP File - unzip: write error"},
        {"[ $1 != -p ]", "* ERROR decompresing ZIP File - /media/usb/update/demobox/force"}};
    writeForcingZip(zip);
    boot("updater");
    for (const Fault& fault : faults) {
        // Runs the real unzip and then the fault. The listing (-l) is spared, so the updater
        // starts from a correct table of contents and meets the fault while unpacking.
        replaceProgram("/usr/bin/unzip", "/run/box/bin/busybox unzip \"$@\"; [ $1 = -l ] || " + fault.afterUnzip);
        runBackup();
        expectHalt(fault.message);
        // The row USB[ opens the way for arming; a failed unpack must end before it is written.
        EXPECT_THAT(read(log), AllOf(HasSubstr("->ERROR [* ERROR decompresing"), Not(HasSubstr("-> USB["))));
        EXPECT_EQ(names(imageFolder), "rootfs.bin");
        expectNoActiveMarker();
        press("green");
    }
}

TEST_F(UpdaterFinish, TheZipsOwnMarkersArriveOnlyAfterTheImageAndOnlyInTheLoggedFolder) {
    writeForcingZip(zip);
    // After each unpacking call (-o) the names in the image folder are noted. A marker that came
    // along with the image would show up in this record.
    replaceProgram("/usr/bin/unzip",
                   "/run/box/bin/busybox unzip \"$@\"; [ $1 != -o ] || (cd " + imageFolder + "; echo * >>/tmp/stages)");
    boot("updater");
    runBackup();
    // A single row also means that the image was unpacked in one call.
    EXPECT_EQ(read("/tmp/stages"), "rootfs.bin\n");
    EXPECT_EQ(names(imageFolder), "Talvoroforce force force.update rootfs.bin");
    EXPECT_FALSE(exists("/media/usb/update/other")) << "only the model's own folder gets seals";
    EXPECT_THAT(read(log), EndsWith("\n-> FORCE MODE ENABLED\n-> WAIT FOR REBOOT"));

    // Nothing says which of the two folders an unknown model flashes from.
    write("/usr/bin/Talvoro.info", "[999]Unknown\n");
    // Leaves the stick armed and opens the updater again as an unknown model. The run has to
    // disarm the folder of the first run and then arm neither.
    press("red ok");
    reopen();
    runBackup();
    EXPECT_EQ(text("key_green"), "Reboot");
    expectNoActiveMarker();
}

TEST_F(UpdaterFinish, AnEmptyFolderOfTheZipLeavesTheImageThereAlone) {
    const std::string other = "/media/usb/update/other/";
    write(other + "imageversion", "7.1");
    write(other + "noforce", "");
    // The zip names update/other/ but has no file for it. Clearing the folder for that entry would
    // destroy an image that nothing replaces.
    writeZip(zip, {{"update/other/", ""}, {"update/demobox/rootfs.bin", "new"}});
    boot("updater");
    runBackup();
    EXPECT_EQ(text("key_green"), "Reboot");
    EXPECT_EQ(names(other), "imageversion noforce");
}

TEST_F(UpdaterFinish, HalfAnImageIsNeitherShownNorArmed) {
    unpackedStick("noforce");
    writeZip(zip, {{"update/demobox/imageversion", "7.6"},
                   {"update/demobox/noforce", ""},
                   {"update/demobox/rootfs.bin", "whole"}});
    // Imitates a power cut: after unpacking, rootfs.bin is emptied and the box reboots before the
    // updater can check anything.
    replaceProgram("/usr/bin/unzip",
                   "/run/box/bin/busybox unzip \"$@\"; [ $1 = -l ] || { : >" + imageFolder + "rootfs.bin; reboot; }");
    boot("updater");
    runBackup();
    ASSERT_EQ(ending(), box::Ending::Reboot);

    boot("updater");
    // The folder has an imageversion and a noforce, yet it isn't offered as an unpacked image.
    // Choosing the stick by hand doesn't arm it either.
    EXPECT_FALSE(view().visible("ckfile"));
    chooseSource("Enter the new firm in usb stick");
    runBackup();
    expectNoActiveMarker();
}

TEST_F(UpdaterFinish, AnUnknownModelFlashesAForcingZipOnce) {
    // There is a single image folder in this zip, so it is clear what to flash even though the
    // model has no folder of its own.
    writeZip(zip, {{"update/demobox/force", ""}, {"update/demobox/imageversion", "7.6.001"}, {"read me", "top"}});
    write("/usr/bin/Talvoro.info", "[999]Unknown\n");
    boot("updater");
    runBackup();
    EXPECT_THAT(text("texto"), HasSubstr("It will be installed: update/demobox/->7.6.001"));
    boot();
    ASSERT_EQ(screen(), "FirstUpdate");
    until("Finish restoration");
    // If a marker outlived the restoration, the receiver would flash the same image again at its
    // next start.
    expectNoActiveMarker();
}

TEST_F(UpdaterFinish, AnEarlierRunIsTakenBackWhereverItsLogLies) {
    // Each of these comes between "Exit and flash later" and a run that flashes online with the other device.
    boot("updater");
    // The first change does nothing and is the plain case. The others take away the log that names
    // the stick, and the model that tells which folder to look in.
    for (const std::string& change : {std::string("true"), "rm " + log, std::string("echo >/usr/bin/Talvoro.info")}) {
        SCOPED_TRACE(change);
        runBackup();
        ASSERT_TRUE(exists(imageFolder + "force"));
        press("red ok");
        sh(change);
        reopen();
        // The new run logs to the other device and needs no stick, so it has to look for the old
        // markers on its own account.
        press("yellow down ok");
        chooseSource("Flash Online");
        runBackup();
        expectNoActiveMarker();
        press("red ok");
        reopen();
    }
}

TEST_F(UpdaterFinish, ANewLogRemembersTheArmedSticksOfEveryDevicesLog) {
    // The ID of a stick that is somewhere else. It may still be armed, so the knowledge of it must
    // not vanish with a log.
    const std::string away = "-> FORCE ID[fedcba98765432100123456789abcdef][update/away]";
    write(log, "Mon Dec 28 10:00:00 UTC 2026\n* earlier\n" + away + "\n");
    boot("updater");
    EXPECT_THAT(text("text"), AllOf(HasSubstr("isn't plugged in"), HasSubstr("update/away"))) << "each start says so";
    press("down ok");
    press("yellow down ok");
    chooseSource("Flash Online");
    runBackup();
    // The new log is on another device than the one that knew of the stick, so the row was carried
    // over.
    EXPECT_THAT(read("/media/usb/backup/TalvoronewFirms.log"), HasSubstr('\n' + away + '\n'));

    // The device that the stick was armed with is gone, but the stick is still known.
    press("red ok");
    // Takes the first log away too. The warning below can now come from nothing but the copy in
    // the stick's log.
    remove("/media/hdd");
    boot("updater");
    press("down ok");
    EXPECT_THAT(text("texto"), AllOf(HasSubstr("isn't plugged in"), HasSubstr("update/away")));
}

TEST_F(UpdaterFinish, AStickThatCannotBeDisarmedKeepsItsImageAndItsLog) {
    boot("updater");
    runBackup();
    press("red ok");
    const std::string earlier = read(log);
    const auto refusal = AllOf(StartsWith("The USB stick can't be changed"), EndsWith("/media/usb/update/demobox"));
    // The changed rootfs.bin shows later whether anything was unpacked over it, and the
    // write-protected folder keeps its markers from being renamed.
    sh("echo earlier >" + imageFolder + "rootfs.bin; chmod 555 " + imageFolder);
    reopen();
    runBackup();
    expectHalt(refusal);
    // The log that knows the armed stick has to stay; the error may be added at its end, but not
    // put in its place.
    EXPECT_THAT(read(log), StartsWith(earlier));

    // Armed by someone else.
    sh("cd " + imageFolder + "; chmod 755 .; rm Talvoroforce; chmod 555 .");
    press("green");
    runBackup();
    expectHalt(refusal);
    EXPECT_EQ(read(imageFolder + "rootfs.bin"), "earlier\n");
}

TEST_F(UpdaterFinish, AStickIsNotArmedWhenTheArchiveIsGoneBeforeIt) {
    boot("updater");
    // The archive disappears at the first call of unzip, after the backup was reported as made.
    // Flashing then would wipe the settings with no copy left, so the archive is looked for once
    // more before arming.
    replaceProgram("/usr/bin/unzip", "rm -f " + archive + "; exec /run/box/bin/busybox unzip \"$@\"");
    runBackup();
    expectHalt("The USB stick could not be set to flash the new image: /media/usb/update/demobox\nThis receiver is "
               "unchanged and will not be flashed. The backup archive is no longer in /media/hdd/backup/.\nPress "
               "[GREEN] to start again with a new backup.");
    expectNoActiveMarker();
    EXPECT_THAT(read(log), Not(HasSubstr("FORCE MODE ENABLED")));
}

/// A zip that would change a backup folder is refused before anything of it is unpacked.
class ZipIntoTheBackup : public UpdaterFinish {
protected:
    /// A new image for the folder `image`, and then `member`, which the links may lead elsewhere.
    void writeZipWith(const std::string& path, const std::string& member,
                      const std::vector<std::pair<std::string, std::string>>& links = {},
                      const std::string& image = "update/demobox/") {
        // The member comes last and holds the text in `planted`, by which it can be found wherever
        // it may land.
        writeZip(path, {{image + "imageversion", "7.9"}, {image + "rootfs.bin", "new"}, {member, planted}}, links);
    }

    /// An image that an earlier run unpacked.
    void oldImageIn(const std::string& folder) {
        for (const char* name : {"imageversion", "kernel.bin", "noforce", "rootfs.bin"})
            write(folder + name, "old");
    }

    /// Closes the halt that names `reported`, after checking that nothing of the zip arrived, that the old image
    /// stands in `image` unless that is empty, and that the backup folder holds the same archives and log.
    void expectRefused(const std::string& zipPath, const std::string& reported, const std::string& backup,
                       const std::string& backupNames, const std::string& image,
                       const std::string& why = "the zip would change the backup folder") {
        const std::string message =
            "* ERROR decompresing ZIP File -> " + zipPath + "\nNothing was unpacked, because " + why + ": " + reported;
        expectHalt(message);
        EXPECT_EQ(names(backup), backupNames);
        // Each archive left in the folder must be a readable backup with the settings in it. The
        // loop ends with a failing status at the first that isn't.
        sh("cd " + backup +
           " && for each in *.tar.gz*; do tar -tzf $each | grep -qx etc/enigma2/settings || exit; done");
        // Read in the box, where the backup folder may have a name that only the box knows.
        EXPECT_THAT(sh("cat '" + backup + "TalvoronewFirms.log'"),
                    AllOf(HasSubstr("\n* -> Channels: Yes"), EndsWith("\n->ERROR [" + message + "]\n")));
        if (!image.empty()) {
            EXPECT_EQ(names(image), "imageversion kernel.bin noforce rootfs.bin");
            EXPECT_EQ(read(image + "rootfs.bin"), "old");
        }
        // -x asks for the text as a whole row, as an unpacked member would hold it. grep fails
        // when it finds nothing, which is the good case here, hence the `|| true`.
        EXPECT_EQ(sh("grep -rlx '" + planted + "' /media || true"), "");
    }

    const std::string planted = "planted by the zip";
};

TEST_F(ZipIntoTheBackup, OnTheStickThatHoldsItIsRefusedWhole) {
    // The stick is the only device, so the backup lies on it.
    remove("/media/hdd");
    oldImageIn(imageFolder);
    const std::string backup = "/media/usb/backup/";
    struct Member {
        std::string name;
        std::string reported;
        std::vector<std::pair<std::string, std::string>> links;
    };
    const std::vector<Member> members{
        {"backup/Talvorobackup_demobox.tar.gz", backup + "Talvorobackup_demobox.tar.gz", {}},
        {"backup/TalvoronewFirms.log", backup + "TalvoronewFirms.log", {}},
        {"backup/Talvorobackup_demobox.tar.gz.old", backup + "Talvorobackup_demobox.tar.gz.old", {}},
        {"./backup/TalvoronewFirms.log", backup + "TalvoronewFirms.log", {}},
        // A restore takes this name first, and would find a folder.
        {"backup/Talvorobackup.tar.gz/", backup + "Talvorobackup.tar.gz/", {}},
        // A stick formatted on a computer takes capitals for small letters, and drops dots at the end.
        {"BACKUP/Talvorobackup.tar.gz", "/media/usb/BACKUP/Talvorobackup.tar.gz", {}},
        {"backup./Talvorobackup.tar.gz", "/media/usb/backup./Talvorobackup.tar.gz", {}},
        // The zip's own link is no member of an image.
        {"saved/Talvorobackup_demobox.tar.gz", "/media/usb/saved", {{"saved", "backup"}}},
    };
    boot("updater");
    // The first run finds no earlier archive, so .old appears from the second run on. Every run
    // completes its backup before the zip is refused.
    std::string backupNames = "Talvorobackup_demobox.tar.gz TalvoronewFirms.log";
    for (const Member& member : members) {
        SCOPED_TRACE(member.name);
        writeZipWith(zip, member.name, member.links);
        runBackup();
        expectRefused(zip, member.reported, backup, backupNames, imageFolder,
                      member.links.empty() ? "the zip would change the backup folder"
                                           : "an image holds only files and folders, and this is neither");
        // Nothing new may appear at the top of the stick: no BACKUP, no "backup." and no link
        // named saved.
        EXPECT_EQ(names("/media/usb"), "Talvoro-7.4.002-demobox_usb.zip backup update");
        backupNames = "Talvorobackup_demobox.tar.gz Talvorobackup_demobox.tar.gz.old TalvoronewFirms.log";
        press("green");
    }
}

/// The backup lies where the zip is unpacked, under a name of its own.
class BackupUnderAnotherName : public ZipIntoTheBackup {
protected:
    /// Unpacks a zip of a new image for `zipImage` and `member`, and expects a refusal that names `reported`.
    void expectKept(const std::string& member, const std::string& reported,
                    const std::string& zipImage = "update/demobox/") {
        writeZipWith(zipPath, member, {}, zipImage);
        // A command for the running box needs a boot that stops at the home screen; the updater is
        // then opened from the menu and sees the result.
        if (inBox.empty()) {
            boot("updater");
        } else {
            boot();
            sh(inBox);
            reopen();
        }
        runBackup();
        expectRefused(zipPath, reported, backup, "Talvorobackup_demobox.tar.gz TalvoronewFirms.log", image);
    }

    std::string zipPath = zip;
    std::string backup = "/media/hdd/backup/";
    std::string image = imageFolder; ///< Holds an old image, unless empty.
    std::string inBox; ///< A shell command for the running box before the updater opens, as a mount there would be.
};

// Zip, image folder and backup share one device here, without a stick.
TEST_F(BackupUnderAnotherName, WhenTheZipLiesOnTheHardDisk) {
    remove("/media/usb");
    zipPath = "/media/hdd/Talvoro-7.4.002-demobox_usb.zip";
    image = "/media/hdd/update/demobox/";
    oldImageIn(image);
    expectKept("backup/TalvoronewFirms.log", "/media/hdd/backup/TalvoronewFirms.log");
}

TEST_F(BackupUnderAnotherName, WhenTheStickIsMountedTwice) {
    remove("/media/hdd");
    // The box binds no link under its media folder as a device, so the second mount is made inside.
    inBox = "ln -s usb /media/sda1";
    backup = "/media/sda1/backup/";
    oldImageIn(image);
    // The backup was written by way of sda1 and the zip unpacks by way of usb. The two paths have
    // nothing in common as text, so the folders themselves must be compared.
    expectKept("backup/Talvorobackup_demobox.tar.gz", "/media/usb/backup/Talvorobackup_demobox.tar.gz");
}

TEST_F(BackupUnderAnotherName, WhenALinkOnTheStickLeadsToIt) {
    std::filesystem::create_symlink("/media/hdd/backup", outside("/media/usb/saved"));
    oldImageIn(image);
    // The zip brings no link of its own; the one that was already on the stick turns a plain name
    // into a path to the hard disk.
    expectKept("saved/TalvoronewFirms.log", "/media/usb/saved/TalvoronewFirms.log");
}

TEST_F(BackupUnderAnotherName, WhenALinkLeadsToAnOlderOneOnAnotherDevice) {
    std::filesystem::create_symlink("/media/hdd/backup", outside("/media/usb/saved"));
    oldImageIn(image);
    writeZipWith(zipPath, "saved/Talvorobackup.tar.gz");
    boot("updater");
    // A restore would take the hard disk's archive, or the generic one beside it, before this one.
    write("/media/hdd/backup/Talvorobackup_demobox.tar.gz", "older");
    press("yellow down ok");
    runBackup();
    expectRefused(zipPath, "/media/usb/saved/Talvorobackup.tar.gz", "/media/usb/backup/",
                  "Talvorobackup_demobox.tar.gz TalvoronewFirms.log", image);
    EXPECT_EQ(names("/media/hdd/backup"), "Talvorobackup_demobox.tar.gz");
    EXPECT_EQ(read("/media/hdd/backup/Talvorobackup_demobox.tar.gz"), "older");
}

TEST_F(BackupUnderAnotherName, WhenTheImageFolderIsALinkToIt) {
    // Clearing the old image would delete the backup, whatever the zip holds.
    std::filesystem::create_directories(outside("/media/usb/update"));
    std::filesystem::create_symlink("/media/hdd/backup", outside("/media/usb/update/demobox"));
    // There is no old image to compare, as the image folder is the backup folder itself.
    image.clear();
    // The zip holds nothing for this model's folder, and the message names the folder instead of a
    // member: the clearing is refused, not the unpacking.
    expectKept("read me", "/media/usb/update/demobox", "update/other/");
}

TEST_F(UpdaterFinish, AStickThatIsTooSmallIsRefusedOrFillsUp) {
    options.smallDevices["/media/usb"] = 512 << 10;
    writeForcingZip("/home/deflated.zip");
    boot("updater");
    // Its name and headers take 148 bytes.
    writeStoredZip("/home/stored.zip", {{"update/demobox/rootfs.bin", std::string((256 << 10) - 148, 'r')}});
    sh("cp /home/stored.zip " + zip);
    press("ok");
    runBackup();
    expectHalt("Not free space avaiable in usb device: \n/media/usb/ 0.25Mb free, need at least 0.35Mb");
    EXPECT_THAT(read(log), EndsWith("->ERROR [Not free space avaiable in usb device:/media/usb/ 0.25Mb free, "
                                    "need at least 0.35Mb]\n"));

    // This zip is small enough to pass the check of free space, but its rootfs.bin needs 1,048,576
    // bytes, twice what the stick holds. The comparison after unpacking has to catch it.
    sh("cp /home/deflated.zip " + zip);
    press("green");
    runBackup();
    expectHalt(EndsWith("rootfs.bin-1048576"));
    expectNoActiveMarker();
}

TEST_F(UpdaterFinish, AZipThatIsDamagedOrGoneIsNotOfferedForFlashing) {
    // What is left is the beginning of the zip; its table of contents, which stands at the end, is
    // cut off.
    write(zip, read(zip).substr(0, 100));
    boot("updater");
    runBackup();
    expectHalt("* ERROR decompresing ZIP File - ");

    press("green");
    remove(zip);
    // The zip vanishes after the updater has listed it, and the stick is armed by hand. The run
    // fails, but it must have turned force into noforce before that.
    write(imageFolder + "force", "");
    runBackup();
    expectHalt("* ERROR decompresing ZIP File -> " + zip);
    EXPECT_EQ(names(imageFolder), "noforce");
    press("red");
    EXPECT_EQ(screen(), "Home");
}

TEST_F(UpdaterFinish, NoMarkerIsSetWithoutTheLogBlock) {
    writeForcingZip(zip);
    boot("updater");
    // The log is write-protected while the backup is pending, when the updater has already written
    // to it once. Later rows fail, and an armed stick that no log knows of must not come about.
    press("green green");
    sh("chmod 444 " + log);
    wait(1.5);
    expectHalt("ERROR writing the log file - " + log);
    expectNoActiveMarker();
}

TEST_F(UpdaterFinish, AnUnpackedImageIsFlashedLaterOrTakenBackByTheNextRun) {
    unpackedStick("noforce");
    boot("updater");
    EXPECT_TRUE(view().visible("ckfile"));
    chooseSource("/media/usb/update/demobox/7.5");
    runBackup();
    // The image was there already, so the log gives its version and has no zip to name.
    EXPECT_THAT(read(log), AllOf(HasSubstr("SOURCE USB[7.5]"), HasSubstr("ZIP[NOZIP]")));

    press("red");
    EXPECT_EQ(view().title, "Exit and flash later");
    // The second choice returns to the page with nothing lost; the first one, taken below, leaves
    // with the stick still armed.
    press("down ok");
    EXPECT_EQ(text("key_green"), "Reboot");
    press("exit ok");
    EXPECT_EQ(names(imageFolder), "Talvoroforce force imageversion");

    // This run replaces the log that knows of the markers, and then ends early.
    reopen();
    // Red breaks this run off before its backup starts. The markers are back to noforce all the
    // same, so disarming comes at the beginning of a run and not at its end.
    press("green green red");
    EXPECT_EQ(names(imageFolder), "imageversion noforce");
}

TEST_F(UpdaterFinish, AStickThatCannotBeArmedSaysSoAndHowToFlashByHand) {
    const auto expectUnarmed = [&](const std::string& folder) {
        const std::string failure = "The USB stick could not be set to flash the new image: " + folder +
                                    "\nThe receiver will not flash it by itself, because the USB stick could not be "
                                    "written to. It may be full.\nTo flash it by hand, rename the file \"noforce\" in "
                                    "that folder to \"force\" on a computer, and start the receiver with the stick "
                                    "plugged in.";
        expectHalt(failure);
        // The log keeps the message in one row, with blanks for its newlines.
        EXPECT_THAT(read(log), AllOf(EndsWith("]\n->ERROR [" + common::replaceAll(failure, "\n", " ") + "]\n"),
                                     Not(HasSubstr("FORCE MODE ENABLED")), Not(HasSubstr("WAIT FOR REBOOT"))));
        expectNoActiveMarker();
    };
    // A stick with room for the image, but not for the signature, for a model that flashes by itself.
    options.smallDevices["/media/usb"] = 20 << 10;
    write("/usr/bin/Talvoro.info", "[110]Mini\n");
    writeZip("/home/mini.zip", {{"talvoro/mini/noforce", ""}, {"talvoro/mini/rootfs.bin", std::string(16 << 10, 'r')}});
    boot("updater");
    sh("cp /home/mini.zip " + zip);
    press("ok");
    runBackup();
    expectUnarmed("/media/usb/talvoro/mini");
    // The failed attempt leaves no half-written signature behind, and the marker is still the
    // inactive one.
    EXPECT_EQ(names("/media/usb/talvoro/mini"), "noforce rootfs.bin");

    // A folder that can't be written, and what the user is told to do.
    unpackedStick("noforce");
    write(imageFolder + "imageversion", "7.5.003\n");
    write("/usr/bin/Talvoro.info", "[101]Demo receiver\n");
    options.smallDevices.clear();
    boot("updater");
    sh("chmod 555 " + imageFolder);
    chooseSource("7.5.003");
    runBackup();
    expectUnarmed("/media/usb/update/demobox");
    // Does by hand what the message tells the user, and the boot below must then flash the stick.
    // The advice is thereby tested along with its wording.
    sh("chmod 755 " + imageFolder + " && mv " + imageFolder + "noforce " + imageFolder + "force");
    boot();
    EXPECT_EQ(screen(), "FirstUpdate");
    EXPECT_THAT(read("/etc/image-version"), HasSubstr("version=7.5\n"));
}

TEST_F(UpdaterFinish, AModelWithoutAFolderNeverHasTheStickCleared) {
    boot("updater");
    write("/usr/bin/Talvoro.info", "[120]Service model\n");
    // Lies at the top of the stick. With an empty image folder, the path to clear would be the
    // stick itself and this file would go with it.
    write("/media/usb/holiday.jpg", "");
    press("ok");
    runBackup();
    EXPECT_TRUE(exists("/media/usb/holiday.jpg"));
    EXPECT_THAT(read(log), AllOf(HasSubstr("PATH[]"), Not(HasSubstr("DELETED"))));
}

TEST_F(UpdaterFinish, AManualInstallWithoutAStickTouchesNoMarker) {
    remove("/media/hdd");
    remove("/media/usb");
    // Takes the online flash out of the choice too, so that the manual install is the one source
    // left.
    remove(flashOnline);
    // A folder named usb deep inside a disk is not a stick, and the text must not list it as one.
    write("/media/disk/films/usb/film", "");
    // With no stick the path of the image folder has nothing in front of it, and would be looked
    // up from the working folder. These two files show whether that happens.
    write("/update/demobox/noforce", "");
    write("/update/demobox/imageversion", "in the working folder");
    boot("updater");
    EXPECT_THAT(rows("config"), ElementsAre("Source->\tEnter the new firm in usb stick update/demobox"));
    EXPECT_THAT(text("texto"), Not(HasSubstr("USB Storage")));
    runBackup();
    EXPECT_THAT(read("/media/disk/backup/TalvoronewFirms.log"),
                HasSubstr("USB[]\n-> PATH[update/demobox]\n-> SOURCE USB[(NA)]"));
    EXPECT_EQ(names("/update/demobox"), "imageversion noforce");
    EXPECT_EQ(text("key_green"), "Reboot");
}

TEST_F(UpdaterFinish, OnlineFlashTakesOverAndLeavesTheStickAlone) {
    unpackedStick("noforce");
    // A leftover of an earlier online flash. It is removed when the utility opens, as the listing
    // below shows, while kept.zip beside the folder stays.
    write("/media/hdd/images/flash/stale", "");
    write("/media/hdd/images/kept.zip", "");
    boot("updater");
    runBackup();
    EXPECT_EQ(text("texto"), "\nPress [GREEN] to go flash online utility.");
    EXPECT_THAT(read(log), AllOf(HasSubstr("\n-> SOURCE[Flash online]\n"), HasSubstr("*\n-> FLASH-ONLINE\n")));
    // The stick was plugged in with an image ready, but the online flash must not arm it.
    EXPECT_EQ(names(imageFolder), "imageversion noforce");

    // Each obstacle is put up and removed while the same page stays open, so the check has to be
    // made anew at every press of the green key.
    sh("mv /usr/bin/ofgwrite /tmp/");
    expectRefusal("ofgwrite not found !!");
    sh("mv /tmp/ofgwrite /usr/bin/; mv " + flashOnline + " /tmp/module");
    expectRefusal("The online flash utility can't be loaded.");
    sh("mv /tmp/module " + flashOnline);

    press("green");
    EXPECT_EQ(screen(), "FlashOnline");
    EXPECT_THAT(text("text"), HasSubstr("/media/hdd/"));
    EXPECT_EQ(sh("cd /media/hdd/images; find * | sort"), "flash\nkept.zip\n");
    press("exit");
    EXPECT_EQ(screen(), "Home");
}

TEST_F(UpdaterFinish, OnlineFlashNeedsADeviceWithRoom) {
    // With this file present the last press opens FlashManager and not FlashOnline.
    write("/usr/lib/enigma2/python/Screens/FlashManager.pyc", "");
    // That is 307,609,600 bytes. The file of 500,000 bytes written below is enough to bring the
    // free space under what the online flash asks for.
    options.smallDevices["/media/hdd"] = 300'400ULL << 10;
    boot("updater");
    chooseSource("Flash Online");
    runBackup();
    sh("head -c 500000 /dev/zero >/media/hdd/film");
    expectRefusal("Not enough free space on device !!");
    // With /media closed no device can be found at all, which must give its own message and not
    // the one about space.
    sh("rm /media/hdd/film; chmod 0 /media");
    expectRefusal("No device found !!");
    sh("chmod 755 /media");
    press("green");
    EXPECT_EQ(screen(), "FlashManager");
}

TEST_F(UpdaterFinish, AnotherDeviceAfterTheBackupHaltsTheUpdater) {
    boot("updater");
    runBackup();
    // The stick is already armed and the log names the hard disk as the home of the backup.
    // Changing the device now would make that untrue, so the updater halts.
    press("yellow down ok");
    EXPECT_THAT(text("texto"), StartsWith("ERROR 273: \n* ZIP File decompresed"));
    press("green");
    EXPECT_EQ(text("key_green"), "Continue");
}

TEST_F(UpdaterFinish, ABackupOnlyBoxEndsAfterTheBackup) {
    write(imageFolder + "noforce", "");
    // The box type decides that this receiver can't be flashed from here, and it also gives the
    // archive its name.
    write("/etc/image-version", "boxtype=wetekplay\nversion=7.3\nbuild=001\n");
    boot("updater");
    EXPECT_THAT(text("texto"), StartsWith("This tool allows to make backup of main settings.\n"));
    EXPECT_FALSE(view().visible("config"));
    runBackup();
    EXPECT_TRUE(exists("/media/hdd/backup/Talvorobackup_wetekplay.tar.gz"));
    // A stick with an image folder is plugged in, yet it isn't armed.
    EXPECT_EQ(names(imageFolder), "noforce");
    EXPECT_EQ(text("texto"), "\nPress [GREEN] to finish.");
    EXPECT_EQ(text("key_green"), "Finish");
    press("green");
    EXPECT_EQ(text("text"), "Backup complete. Exiting...");
    // The message closes by itself; no key is pressed between it and the home screen.
    wait(20);
    EXPECT_EQ(screen(), "Home");
}

} // namespace
