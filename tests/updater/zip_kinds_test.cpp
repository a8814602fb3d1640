#include "updater_scenario.h"

#include "common/text.h"

using namespace testing;

namespace {

/// An image zip comes from outside, and the stick may hold what a computer put there: only plain files and folders
/// are unpacked, and nothing is cleared, written or renamed through a link.
class ZipKinds : public UpdaterScenario {
protected:
    ZipKinds() {
        write(recording, "concert");
        write(holiday, "photo");
        for (const char* name : {"imageversion", "noforce", "rootfs.bin"})
            write(imageFolder + name, "old");
    }

    /// The members of a new image for the model's folder, without the one at `without`.
    static std::vector<StoredMember> imageWithout(const std::string& without) {
        std::vector<StoredMember> members{{"update/", "", folderMode},
                                          {"update/demobox/", "", folderMode},
                                          {"update/demobox/imageversion", "7.9"},
                                          {"update/demobox/noforce", ""},
                                          {"update/demobox/rootfs.bin", "new"},
                                          {"films/", "", folderMode}};
        std::erase_if(members, [&](const StoredMember& member) {
            return member.name == without || member.name == without + '/';
        });
        return members;
    }

    /// What the stick holds, with each file's checksum.
    std::string stick() { return sh("cd /media/usb && find . | sort && find . -type f -exec md5sum {} + | sort"); }

    void nextRun() {
        if (screen() == "MessageBox")
            press("ok");
        if (view().visible("key_green") && text("key_green") == "Reboot") {
            // Flashed later, or disarmed as the next run would.
            press("red ok");
            sh("cd " + imageFolder +
               " && for each in force force.update; do [ ! -f $each ] || mv $each no$each; done; " + "rm Talvoroforce");
            reopen();
        } else {
            press("green");
        }
    }

    void reopen() {
        select("Talvoro updates wizard");
        press("ok");
    }

    void expectArmed(bool armed) {
        EXPECT_EQ(sh("find /media -name force -type f -o -name force.update -type f") != "", armed);
    }

    /// Checks the refusal, and that the stick and the other devices read as before.
    void expectRefused(const std::string& why, const std::string& place, const std::string& stickBefore) {
        ASSERT_EQ(screen(), "MessageBox") << view().json;
        EXPECT_EQ(text("text"), "* ERROR decompresing ZIP File -> " + zip + "\nNothing was unpacked, because " + why +
                                    ": /media/usb/" + place);
        EXPECT_EQ(stick(), stickBefore);
        expectArmed(false);
        expectOthersKept();
    }

    void expectOthersKept() {
        EXPECT_EQ(read(recording), "concert");
        EXPECT_EQ(read(holiday), "photo");
        EXPECT_THAT(read(log), HasSubstr("\n* -> Channels: Yes"));
        EXPECT_THAT(read("/etc/enigma2/settings"), HasSubstr("config.misc.firstrun=false"));
    }

    const std::string recording = "/media/hdd/movie/20261224_2000_Christmas_concert.ts";
    const std::string holiday = "/media/usb/films/holiday.jpg";
    const std::string neither = "an image holds only files and folders, and this is neither";
    const std::string notAFile = "a marker of an image is a file, and this is not";
};

TEST_F(ZipKinds, EachPlaceTakesWhatIsHarmlessAndRefusesTheRestWhole) {
    struct Kind {
        const char* what;
        unsigned mode;
        std::string content; ///< A link's target, from the stick's mount folder.
    };
    const std::vector<Kind> kinds{{"file", 0100644, "mine"},
                                  {"folder", folderMode, ""},
                                  {"link to a file", linkMode, "films/holiday.jpg"},
                                  {"link to a folder", linkMode, "films"},
                                  {"link out of the stick", linkMode, "../hdd/movie"}};
    struct Place {
        std::string path;
        bool marker; ///< Else a folder.
    };
    const std::vector<Place> places{{"update/demobox", false},
                                    {"update", false},
                                    {"update/demobox/force", true},
                                    {"update/demobox/noforce", true},
                                    {"update/demobox/force.update", true},
                                    {"update/demobox/Talvoroforce", true},
                                    {"update/demobox/imageversion", true}};
    boot("updater");
    for (const Place& place : places) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(place.path + ": " + kind.what);
            const bool link = kind.mode == linkMode;
            const bool folder = kind.mode == folderMode;
            std::string target = kind.content;
            for (const char each : place.path)
                target = each == '/' ? "../" + target : target;
            std::vector<StoredMember> members = imageWithout(place.path);
            members.push_back({place.path + (folder ? "/" : ""), link ? target : kind.content, kind.mode});
            writeStoredZip(zip, members);
            const std::string before = stick();
            runBackup();
            if (link) {
                expectRefused(neither, place.path, before);
            } else if (folder && place.marker) {
                expectRefused(notAFile, place.path + '/', before);
            } else {
                // A file where a folder belongs fails the unpacking; anything else is a sound image.
                const bool sound = folder || place.marker;
                ASSERT_EQ(screen(), sound ? "zelNewFirms" : "MessageBox") << view().json;
                expectArmed(sound);
                expectOthersKept();
            }
            nextRun();
        }
    }
}

TEST_F(ZipKinds, WhatStandsOnTheStickIsNeitherFollowedNorCleared) {
    // Each leads out of the stick from a place that unpacking the demo image clears or writes.
    const std::vector<std::pair<std::string, std::string>> plants{{"update/demobox", "../../hdd/movie"},
                                                                  {"update/demobox", "../../../etc/enigma2"},
                                                                  {"update", "../films"},
                                                                  {"update/demobox/rootfs.bin", "../../films/x"},
                                                                  {"update/demobox/kernel.bin", "../../hdd/movie/x"}};
    boot("updater");
    for (const auto& [place, target] : plants) {
        SCOPED_TRACE(place + " -> " + target);
        sh("cd /media/usb && rm -rf update && mkdir -p update/demobox && echo old >update/demobox/rootfs.bin && rm -rf " +
           place + " && ln -s " + target + ' ' + place);
        const std::string before = stick();
        runBackup();
        expectRefused(neither, place, before);
        nextRun();
    }
    sh("cd /media/usb && rm -rf update && mkfifo update");
    const std::string before = stick();
    runBackup();
    expectRefused(neither, "update", before);

    // A zip need not list the folders that its files lie in.
    nextRun();
    writeStoredZip(zip, {{"update/demobox/noforce", ""}, {"update/other/readme", "new"}});
    sh("cd /media/usb && rm -rf update && mkdir -p update/demobox && ln -s ../films update/other");
    const std::string linked = stick();
    runBackup();
    expectRefused(neither, "update/other", linked);
}

TEST_F(ZipKinds, AVersionFileOrAZipThatIsNoPlainFileIsNoneAndHangsNothing) {
    boot();
    sh("cd " + imageFolder +
       " && rm imageversion && ln -s ../../films/holiday.jpg imageversion && "
       "mkfifo /media/usb/Talvoro-7.9.001-demobox_usb.zip");
    reopen();
    EXPECT_THAT(rows("config"), ElementsAre(HasSubstr("Talvoro-7.4.002-demobox_usb.zip")));
    EXPECT_THAT(view().json, Not(HasSubstr("photo")));
    EXPECT_FALSE(view().visible("ckfile"));
    sh("cd " + imageFolder + " && rm imageversion && mkfifo imageversion");
    press("ok");
    EXPECT_FALSE(view().visible("ckfile"));
    const std::string before = stick();
    runBackup();
    expectRefused(neither, "update/demobox/imageversion", before);
}

TEST_F(ZipKinds, ALinkForTheImageFolderClearsNothingOfTheHardDisk) {
    writeStoredZip(
        zip, {{"update/", "", folderMode}, {"update/demobox", "../../hdd/movie", linkMode}, {"readme.txt", "Read me"}});
    boot("updater");
    const std::string before = stick();
    runBackup();
    expectRefused(neither, "update/demobox", before);
    EXPECT_EQ(sh("ls /media/hdd/movie"), "20261224_2000_Christmas_concert.ts\n");
}

TEST_F(ZipKinds, ALinkForTheSignatureWritesNothingIntoTheBackup) {
    // The backup is on the stick. The link is as long as the log will be when the sizes are checked, which follow it.
    remove("/media/hdd");
    boot("updater");
    runBackup();
    press("red ok");
    const std::string backupLog = "/media/usb/backup/TalvoronewFirms.log";
    const std::vector<std::string> lines = common::split(read(backupLog), "\n");
    const std::string cleared = "->DELETED FOLDER [/media/usb/][update/demobox]\n";
    const std::string way = "../../backup/";
    const std::string target = way +
                               std::string(lines.at(0).size() + lines.at(1).size() + 2 + cleared.size() - way.size() -
                                               std::string("TalvoronewFirms.log").size(),
                                           '/') +
                               "TalvoronewFirms.log";
    writeStoredZip(zip, {{"update/demobox/imageversion", "7.9"},
                         {"update/demobox/noforce", ""},
                         {"update/demobox/Talvoroforce", target, linkMode},
                         {"update/demobox/rootfs.bin", "new"}});
    reopen();
    runBackup();
    ASSERT_EQ(screen(), "MessageBox");
    EXPECT_THAT(text("text"), EndsWith(neither + ": /media/usb/update/demobox/Talvoroforce"));
    const auto whole = AllOf(Not(StartsWith("Talvoroforce")), HasSubstr("\n* -> Channels: Yes"));
    EXPECT_THAT(read(backupLog), whole);
    expectArmed(false);

    // Put there by a computer, beside an image that is unpacked already.
    press("ok green");
    sh("cd " + imageFolder + " && rm -f * && echo 7.9 >imageversion && : >noforce && ln -s " + target +
       " Talvoroforce");
    press("ok");
    chooseSource("/media/usb/update/demobox/7.9");
    runBackup();
    EXPECT_EQ(text("key_green"), "Reboot");
    EXPECT_THAT(read(backupLog), AllOf(whole, EndsWith("\n-> FORCE MODE ENABLED\n-> WAIT FOR REBOOT")));
    EXPECT_THAT(sh("ls -l " + imageFolder + "Talvoroforce"), StartsWith("-"));
    EXPECT_THAT(read(imageFolder + "Talvoroforce"), MatchesRegex("Talvoroforce\n[0-9a-f]{32}\n"));
}

TEST_F(ZipKinds, AFolderNamedForceIsNoMarkerAndArmsNothing) {
    writeStoredZip(zip, {{"update/demobox/noforce", ""},
                         {"update/demobox/imageversion", "7.9"},
                         {"update/demobox/rootfs.bin", "new"},
                         {"update/demobox/force/", "", folderMode}});
    boot("updater");
    const std::string before = stick();
    runBackup();
    expectRefused(notAFile, "update/demobox/force/", before);
    boot();
    EXPECT_EQ(text("global.CurrentTime"), "Talvoro 7.3.001");
    EXPECT_EQ(screen(), "Home");
}

TEST_F(ZipKinds, AMemberWithAFlippedByteIsNeitherArmedNorFlashed) {
    // unzip checks no stored member, and the size is right.
    writeStoredZip(zip, {{"update/demobox/noforce", ""},
                         {"update/demobox/imageversion", "7.9"},
                         {"update/demobox/rootfs.bin", std::string(4096, 'r'), 0100644, true}});
    boot("updater");
    runBackup();
    expectHalt("ERROR decompresing ZIP File\nThe unzipped files do not match the contents of the zip file!\nFile: " +
               zip + "\nInstall Path: /media/usb/:\n->/media/usb/ :: update/demobox/ :: rootfs.bin-checksum 9d018152");
    expectArmed(false);
    EXPECT_FALSE(exists(imageFolder + "imageversion"));

    // A seal is checked before it is written.
    press("green");
    writeStoredZip(zip, {{"update/demobox/noforce", ""},
                         {"update/demobox/imageversion", "7.9", 0100644, true},
                         {"update/demobox/rootfs.bin", "new"}});
    runBackup();
    expectHalt("* ERROR decompresing ZIP File - /media/usb/update/demobox/imageversion");
    expectArmed(false);
    boot();
    EXPECT_EQ(text("global.CurrentTime"), "Talvoro 7.3.001");
}

} // namespace

/// What unzip writes is what the updater read, or nothing.
class OneReading : public ZipKinds {
protected:
    void expectRefusedBecause(const std::string& why, const std::string& stickBefore) {
        ASSERT_EQ(screen(), "MessageBox") << view().json;
        EXPECT_EQ(text("text"), "* ERROR decompresing ZIP File -> " + zip + "\nNothing was unpacked, because " + why);
        EXPECT_EQ(stick(), stickBefore);
        EXPECT_THAT(read(log), Not(HasSubstr("DELETED FOLDER")));
        expectArmed(false);
        expectOthersKept();
        EXPECT_THAT(sh("tar -tzf " + archive), HasSubstr("etc/enigma2/settings"));
    }

    const std::string otherwise = "unzip could read this zip otherwise: ";
    const std::vector<StoredMember> image{
        {"update/demobox/imageversion", "7.9"}, {"update/demobox/noforce", ""}, {"update/demobox/rootfs.bin", "new"}};
};

TEST_F(OneReading, ASecondEndRecordThatUnzipTakesIsRefused) {
    // The end record in the last 20 bytes names a second directory, in which the note beside the image is a link to
    // the backup folder.
    std::vector<StoredMember> withNote = image;
    withNote.push_back({"saved", "a note"});
    const zips::Parts plain = zips::parts(withNote);
    const zips::Parts link = zips::parts({{"saved", "../hdd/backup", linkMode}}, plain.members.size());
    const std::string members = plain.members + link.members;
    const std::string second = zips::parts(image).directory + link.directory;
    const std::string firstEnd = zips::end(plain.count, plain.directory.size(), members.size());
    write(zip, members + plain.directory + firstEnd + second +
                   zips::end(plain.count, second.size(), members.size() + plain.directory.size() + firstEnd.size())
                       .substr(0, 20));
    boot("updater");
    const std::string before = stick();
    runBackup();
    expectRefusedBecause(otherwise + "the zip does not end as every reader expects", before);

    // Nothing was left to write through later.
    nextRun();
    std::vector<StoredMember> later = image;
    later.push_back({"saved/Talvorobackup_demobox.tar.gz", "junk"});
    writeStoredZip(zip, later);
    runBackup();
    EXPECT_EQ(text("key_green"), "Reboot");
    EXPECT_THAT(sh("tar -tzf " + archive), HasSubstr("etc/enigma2/settings"));
    EXPECT_EQ(read("/media/usb/saved/Talvorobackup_demobox.tar.gz"), "junk");
    expectArmed(true);
}

TEST_F(OneReading, ANameIsJudgedAsUnzipWritesIt) {
    struct Case {
        StoredMember member;
        std::string why;
    };
    StoredMember elsewhere{"update/demobox/kernel.bin", "kernel"};
    elsewhere.headerName = "films/holiday.jpg";
    const std::vector<Case> cases{
        {elsewhere, otherwise + "a member's own header differs from the zip's directory: update/demobox/kernel.bin"},
        {{"update/demobox/kernel\x01.bin", "kernel"},
         otherwise + "a name holds a control character: "
                     "update/demobox/kernel\\x01.bin"}};
    boot("updater");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.why);
        std::vector<StoredMember> members = image;
        members.push_back(each.member);
        writeStoredZip(zip, members);
        const std::string before = stick();
        runBackup();
        expectRefusedBecause(each.why, before);
        nextRun();
    }
}

TEST_F(OneReading, ListingOtherMembersThanTheDirectoryIsRefused) {
    writeStoredZip(zip, image);
    replaceProgram("/usr/bin/unzip", "if [ $1 = -l ]; then /run/box/bin/busybox unzip \"$@\" | grep -v rootfs; else "
                                     "exec /run/box/bin/busybox unzip \"$@\"; fi");
    boot("updater");
    const std::string before = stick();
    runBackup();
    expectRefusedBecause(otherwise + "unzip lists other members than the zip's directory holds", before);
}

TEST_F(OneReading, AZipForAnotherModelClearsNothing) {
    writeStoredZip(zip, {{"update/demobox4k/imageversion", "7.9"},
                         {"update/demobox4k/noforce", ""},
                         {"update/demobox4k/rootfs.bin", "new"},
                         {"update/demobox/", "", folderMode}});
    boot("updater");
    const std::string before = stick();
    runBackup();
    expectRefusedBecause("the zip holds no image for this receiver: /media/usb/update/demobox", before);
    EXPECT_EQ(names(imageFolder), "imageversion noforce rootfs.bin");
    press("ok");
    EXPECT_THAT(text("texto"), Not(HasSubstr("Press [GREEN]")));

    options.language = "es_ES";
    boot("updater");
    runBackup();
    EXPECT_THAT(text("text"), HasSubstr("No se ha descomprimido nada, porque el zip no contiene ninguna imagen para "
                                        "este receptor: /media/usb/update/demobox"));
    EXPECT_EQ(stick(), before);
}

TEST_F(OneReading, AFileBesideTheImageIsNeverReplaced) {
    writeStoredZip(zip, {{"update/demobox/imageversion", "7.9"},
                         {"update/demobox/noforce", ""},
                         {"update/demobox/rootfs.bin", "new"},
                         {"films/holiday.jpg", "the zip's own"},
                         {"films/new [1]*.jpg", "new"},
                         {"Talvoro-7.4.002-demobox_usb.zip", "empty"}});
    write("/media/usb/films/new [1]x.jpg", "a name like it");
    const std::string zipBefore = read(zip);
    boot("updater");
    runBackup();
    EXPECT_EQ(text("key_green"), "Reboot");
    expectArmed(true);
    expectOthersKept();
    EXPECT_EQ(read(zip), zipBefore);
    EXPECT_EQ(read("/media/usb/films/new [1]*.jpg"), "new");
    EXPECT_EQ(read("/media/usb/films/new [1]x.jpg"), "a name like it");
    EXPECT_EQ(read(imageFolder + "rootfs.bin"), "new");

    // Also when the same zip is unpacked again.
    press("red ok");
    reopen();
    runBackup();
    EXPECT_EQ(text("key_green"), "Reboot");
    EXPECT_EQ(read(zip), zipBefore);
    expectOthersKept();
}

/// The parameter's first part is the stick's file system: a host folder's, or a real stick's, exFAT.
template <class More = bool>
class OnEitherStick : public OneReading, public WithParamInterface<std::tuple<std::string, More>> {
protected:
    void SetUp() override {
        if (std::get<0>(this->GetParam()) != "ExFat")
            return;
        if (const auto why = box::Stick::unavailable())
            GTEST_SKIP() << *why;
        remove("/media/usb");
        plugStick("usb");
        writeStoredZip(zip, image);
        write(holiday, "photo");
        for (const char* name : {"imageversion", "noforce", "rootfs.bin"})
            write(imageFolder + name, "old");
    }
    const More& more() const { return std::get<1>(this->GetParam()); }

    /// Cuts the power as unzip ends, and boots again: the receiver must not flash.
    void cutAtTheEndOfUnzip() {
        replaceProgram("/usr/bin/unzip", "/run/box/bin/busybox unzip \"$@\"; [ $1 != -o ] || reboot");
    }
    void expectNotFlashed() {
        write("/etc/survives", "");
        boot();
        EXPECT_TRUE(exists("/etc/survives")) << "flashed";
    }
};

const auto stickKinds = Values("Folder", "ExFat");

/// A stick's file system takes capitals for small letters and, FAT, drops the dots and spaces at a name's end: what
/// it would take for a marker or for a file of the receiver's own never reaches it, unless it is that very marker.
using StickNames = OnEitherStick<>;

TEST_P(StickNames, ANameThatAStickTakesForOursIsRefused) {
    const std::string takes = "a USB stick takes this name for that of a marker or of a file of the receiver's own";
    std::vector<std::pair<std::string, std::string>> cases; // The member's path, and why it is refused.
    for (const std::string marker : {"force", "force.update", "noforce", "noforce.update", "imageversion",
                                     "Talvoroforce", "TalvoroInstall.journal", "TalvoroRestore.journal"}) {
        std::string upper = marker;
        std::ranges::transform(upper, upper.begin(), [](char each) { return std::toupper(each); });
        std::string capital = common::lowerAscii(marker);
        capital[0] = static_cast<char>(std::toupper(capital[0]));
        const std::string folder = marker.ends_with(".journal") ? "" : "update/demobox/";
        for (const std::string& name : {upper, capital, marker + ".", marker + " ", marker + ". ."}) {
            if (name != marker)
                cases.emplace_back(folder + name, takes);
        }
        if (folder.empty())
            cases.emplace_back(marker, takes);
        else
            cases.emplace_back(folder + marker + "/kernel.bin", notAFile);
    }
    cutAtTheEndOfUnzip();
    boot("updater");
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        std::vector<StoredMember> members = image;
        members.push_back({path, "x"});
        writeStoredZip(zip, members);
        const std::string before = stick();
        runBackup();
        if (ending() == box::Ending::Reboot) {
            ADD_FAILURE() << "unpacked, and cut at the end of unzip";
            return expectNotFlashed();
        }
        expectRefusedBecause(why + ": /media/usb/" + path, before);
        nextRun();
    }
    expectNotFlashed();
}

INSTANTIATE_TEST_SUITE_P(Stick, StickNames, Combine(stickKinds, Values(true)),
                         [](const auto& test) { return std::get<0>(test.param); });

/// The parameter's second part says whether the member's own place on the stick stands already: another model's image
/// there.
using TwoModels = OnEitherStick<bool>;

TEST_P(TwoModels, OnlyTheModelsOwnFolderGetsSealsAndAnotherModelsKeepsWhatStandsInIt) {
    const std::string other = "/media/usb/update/otherbox/";
    const std::string armed = "/media/usb/update/armedbox/";
    if (more()) {
        for (const auto& [name, content] : std::map<std::string, std::string>{
                 {"imageversion", "6.0.001\n"}, {"noforce", ""}, {"kernel.bin", "old"}, {"rootfs.bin", "old"}})
            write(other + name, content);
        write(armed + "force", "");
    }
    std::vector<StoredMember> members;
    for (const std::string folder : {"update/demobox/", "update/otherbox/", "update/armedbox/", "update/thirdbox/"}) {
        for (const std::string name : {"imageversion", "noforce", "kernel.bin", "rootfs.bin"})
            members.push_back({folder + name, name == "imageversion" ? "7.4.002 " + folder + '\n'
                                              : name == "noforce"    ? ""
                                                                     : "new"});
    }
    writeStoredZip(zip, members);
    const auto folders = [&] {
        return sh(
            "cd /media/usb/update && for f in */*; do [ \"${f%%/*}\" = demobox ] || echo \"$f $(cat \"$f\")\"; done");
    };
    // Cut at the end of unzip, the receiver flashes nothing, and the other folders read as before.
    cutAtTheEndOfUnzip();
    boot("updater");
    runBackup();
    ASSERT_EQ(ending(), box::Ending::Reboot);
    expectNotFlashed();
    const std::string cut = folders();
    EXPECT_THAT(cut, Not(HasSubstr("thirdbox/imageversion")));
    EXPECT_THAT(cut, Not(HasSubstr("thirdbox/noforce")));
    EXPECT_EQ(names(imageFolder), "kernel.bin rootfs.bin");

    replaceProgram("/usr/bin/unzip", "exec /run/box/bin/busybox unzip \"$@\"");
    boot("updater");
    runBackup();
    EXPECT_EQ(text("key_green"), "Reboot");
    expectOthersKept();
    EXPECT_EQ(names(imageFolder), "Talvoroforce force imageversion kernel.bin rootfs.bin");
    EXPECT_EQ(read(imageFolder + "imageversion"), "7.4.002 update/demobox/\n");
    EXPECT_EQ(folders(), cut) << "seals go into the model's own folder alone";
    if (more()) {
        EXPECT_EQ(names(other), "imageversion kernel.bin noforce rootfs.bin");
        EXPECT_EQ(read(other + "imageversion"), "6.0.001\n");
        EXPECT_EQ(read(other + "rootfs.bin"), "old");
        EXPECT_EQ(names(armed), "force") << "another model's armed folder is neither disarmed nor changed";
    } else {
        EXPECT_EQ(names(other), "kernel.bin rootfs.bin");
    }
    EXPECT_EQ(names("/media/usb/update/thirdbox"), "kernel.bin rootfs.bin");
}

INSTANTIATE_TEST_SUITE_P(Stick, TwoModels, Combine(stickKinds, Bool()), [](const auto& test) {
    return std::get<0>(test.param) + (std::get<1>(test.param) ? "WithAnotherImage" : "Empty");
});

/// The parameter's second part says how the zip changes on the stick once it has been checked: replaced by another
/// file, or written over in place.
using ChangedZip = OnEitherStick<std::string>;

TEST_P(ChangedZip, IsNotWhatUnzipReads) {
    std::vector<StoredMember> changed = image;
    changed[2].content = "another root";
    changed.push_back({"films/holiday.jpg", "overwritten"});
    write("/media/hdd/changed.zip", zips::zip(changed));
    const std::string change = more() == "Replaced"
                                   ? "cp /media/hdd/changed.zip /media/usb/new.zip && mv -f /media/usb/new.zip " + zip
                                   : "cat /media/hdd/changed.zip >" + zip;
    const auto changesTheZip = [&](const std::string& then) {
        writeStoredZip(zip, image);
        replaceProgram("/usr/bin/unzip", "[ $1 != -o ] || { " + change +
                                             "; } || exit 9; /run/box/bin/busybox unzip \"$@\" || exit; " + then);
        boot("updater");
        runBackup();
    };
    // Cut at the end of unzip, the receiver flashes nothing.
    changesTheZip("[ $1 != -o ] || reboot");
    ASSERT_EQ(ending(), box::Ending::Reboot);
    expectNotFlashed();
    expectOthersKept();

    changesTheZip("");
    expectOthersKept();
    if (more() == "Replaced") {
        // The file that was checked is the one unpacked, whatever stands at its name now.
        EXPECT_EQ(text("key_green"), "Reboot");
        EXPECT_EQ(read(imageFolder + "rootfs.bin"), "new");
        expectArmed(true);
    } else {
        ASSERT_EQ(screen(), "MessageBox");
        EXPECT_EQ(text("text"), "* ERROR decompresing ZIP File -> " + zip +
                                    "\nThe zip was changed while it was unpacked, so the stick is not set to flash");
        expectArmed(false);
    }
}

INSTANTIATE_TEST_SUITE_P(OnTheStick, ChangedZip, Combine(stickKinds, Values("Replaced", "WrittenOver")),
                         [](const auto& test) { return std::get<0>(test.param) + std::get<1>(test.param); });

TEST_F(OneReading, UnzipsOwnReasonFollowsTheDash) {
    write(imageFolder + "sub/kept", "");
    std::vector<StoredMember> members = image;
    members.push_back({"update/demobox/sub/empty", ""});
    writeStoredZip(zip, members);
    boot("updater");
    sh("chmod 555 " + imageFolder + "sub");
    runBackup();
    ASSERT_EQ(screen(), "MessageBox");
    EXPECT_THAT(text("text"), AllOf(StartsWith("* ERROR decompresing ZIP File - unzip: "), HasSubstr("sub/empty"),
                                    Not(HasSubstr("/proc/"))));
    expectArmed(false);
}
