/*
 * Runs whole installs on a test box, from the server's entry through the download and tar or opkg
 * to the message, the report, the log and the installed list. The fixture starts an install with
 * the user's keys, waits for a text to appear and checks the ending and what is left behind. Many
 * tests put a script in place of tar, wget or opkg to stop or fail at a chosen point. Others cut
 * the power or move a device away and start the box again, to see whether the journals put the old
 * files back or let a finished job stand. The box's files last from one start to the next within a
 * test, so the order of steps matters.
 */
#include "catalogue.h"
#include "common/files.h"
#include "common/process.h"

using namespace testing;

namespace {

const std::string logFile = "/tmp/dwn_install_Talvoro.log";
// There is no slash in front because this is a member's name in an archive: unpacked into /, it
// lands in /tmp.
const std::string script = "tmp/post_install_Talvoro.sh";
const std::string spinner = "/usr/share/enigma2/skin_default/spinner/";
const std::string stars(55, '*');

class Install : public Catalogue {
protected:
    /// A tar archive of these files, in this order.
    std::string archive(const std::vector<std::pair<std::string, std::string>>& files) const {
        // The names are given to tar one by one rather than as a folder, which fixes the members'
        // order. Tests depend on it, as they work out from it where each header lies. Files of an
        // earlier call stay in the scratch folder but aren't packed unless named.
        std::vector<std::string> command{"tar", "-C", scratch / "archive", "-cf", "-"};
        for (const auto& [name, content] : files) {
            std::filesystem::create_directories((scratch / "archive" / name).parent_path());
            common::writeFile(scratch / "archive" / name, content);
            command.push_back(name);
        }
        return common::run(command).output;
    }

    /// The archive with its header at `at` changed, and its checksum added up again, with the bytes' signs if so asked.
    static std::string withHeader(std::string bytes, std::size_t at, const std::function<void(std::string&)>& change,
                                  bool withSigns = false) {
        std::string header = bytes.substr(at, 512);
        change(header);
        // A tar checksum is taken with its own eight bytes counted as spaces, so they are blanked
        // before adding up.
        header.replace(148, 8, 8, ' ');
        long sum = 0;
        // The two ways of adding differ for bytes above 127: e9 counts 233 without signs and -23
        // with them, so the sums are 256 apart for each such byte.
        for (const char byte : header)
            sum += withSigns ? static_cast<signed char>(byte) : static_cast<unsigned char>(byte);
        char field[9];
        std::snprintf(field, sizeof field, "%06lo", sum);
        // Six octal digits and a zero byte are written, and the eighth byte stays the space from
        // above. Six digits are enough, as 512 bytes of 255 add up to 130560, which is 377000 in
        // octal.
        header.replace(148, 7, std::string(field, 6) + '\0');
        return bytes.replace(at, 512, header);
    }

    /// Offers "Stick picons", six picons p1.png to p6.png of 3001 to 3006 bytes, with `old` standing on the stick.
    void offerStickPicons(const std::vector<std::string>& old) {
        // The sizes all differ, yet each picon fills six blocks of data, so with its header it
        // takes 3584 bytes of the archive. The entry has to be added before the catalogue is
        // opened.
        std::vector<std::pair<std::string, std::string>> picons;
        for (int picon = 1; picon <= 6; ++picon)
            picons.emplace_back("p" + std::to_string(picon) + ".png", std::string(3000 + picon, 'a'));
        server.addEntry({.category = "15", .name = {"Stick picons"}, .file = "stick.tar"}, archive(picons));
        for (const std::string& name : old)
            write("/media/usb/picon/" + name, "old " + name);
    }

    /// Installs the stick's picons into `folder` and cuts the power inside p3.png, 224 of its bytes written.
    void cutInsideTheThirdStickPicon(const std::string& folder = "/media/usb/picon/") {
        // The first two picons take 7168 bytes and the third one's header 512, so 7904 bytes end
        // 224 into p3.png. Only the unpacking is replaced, as the reading through before it must
        // succeed. The long sleep holds the install at this point until the power goes; a test
        // that installs again later has to put a working tar back first.
        replaceProgram("/bin/tar", "case $1 in -x*) ;; *) exec /run/box/bin/busybox tar \"$@\";; esac; "
                                   "head -c 7904 \"$2\" | /run/box/bin/busybox tar -x -C \"$4\"; echo unpacked; "
                                   "exec sleep 1000");
        start("Stick picons");
        enter(folder);
        until("unpacked");
        receiver().unplug();
    }

    std::string gzipped(const std::string& bytes) const {
        common::writeFile(scratch / "plain", bytes);
        return common::run({"gzip", "-c", scratch / "plain"}).output;
    }

    std::string demoFile(const std::string& name) { return server.usualReply("descargas/" + name).body; }

    // Yellow asks whether to install, and ok answers the question.
    void start(const std::string& name) {
        enter(name);
        press("yellow ok");
    }

    // The ok closes only the message. The screen with the report stays open, so a test can still
    // read it and has to press once more to go back.
    void expectSuccess() {
        until("Talvoro Installation");
        EXPECT_THAT(text("text"), StartsWith("Installation Completed\n"));
        press("ok");
    }

    void install(const std::string& name) {
        start(name);
        expectSuccess();
        press("ok");
    }

    /// The install ends with `message`, and isn't marked installed. Gives the report.
    std::string expectEnding(const std::string& message) {
        // The report is read between the two keys: the message lies over it before ok, and exit
        // leaves its screen.
        until("Talvoro Installation");
        EXPECT_THAT(text("text"), StartsWith(message));
        press("ok");
        std::string report = text("textoinfo");
        press("exit");
        EXPECT_FALSE(markedInstalled());
        return report;
    }

    /// The install ends with `message`, and leaves nothing behind but its log. Gives the report.
    std::string expectFailure(const std::string& message) {
        // Fits only where no installed list exists yet, so not after a successful install in the
        // same test; use expectEnding there. The grep leaves out the install's log, and the final
        // true keeps an empty result from counting as a failed command.
        std::string report = expectEnding(message);
        EXPECT_FALSE(exists(installedList));
        EXPECT_EQ(sh("ls -A /tmp | grep -v dwn_install; true"), "");
        return report;
    }

    // The ending for a tar or opkg that went wrong, as opposed to a download that did.
    std::string expectFailedCommand() {
        return expectFailure("Process finished\nWARNING: Some ERRORS are detected. Check the installation log for more "
                             "information.\nInstallation log created in: " +
                             logFile);
    }
};

TEST_F(Install, AnArchiveIsUnpackedItsScriptRunAndTheEntryMarked) {
    open();
    select("España y Portugal");
    EXPECT_FALSE(markedInstalled());
    press("ok yellow");
    EXPECT_EQ(text("text"), "Do you want to install?\nEspaña y Portugal | Península Ibérica");
    // Leaving the question goes back to the details without installing, and the same keys can then
    // start it.
    press("exit");
    EXPECT_EQ(screen(), "InfoArchivo");
    press("yellow ok");
    EXPECT_EQ(text("textoinfo"), "\n\nWait...");
    expectSuccess();

    const std::string hidden(22, '-');
    EXPECT_EQ(text("textoinfo"),
              "\n\nDownloading [channels-iberia] - 10.00 Kb ...[COMPLETED]\n\nInstalling...[COMPLETED]\n" + stars +
                  "\n   etc/enigma2/userbouquet.channels-iberia.tv\n   " + hidden + "\n   \nProcess finished\n" +
                  stars +
                  "\n\nFinish...[COMPLETED]\nChannel list added: España y Portugal\n\nFinished :: Press [OK] or [EXIT] "
                  "key to back, [YELLOW] key for restart GUI now.");
    EXPECT_EQ(read(logFile),
              "tar -xvf /tmp/channels-iberia -C /\netc/enigma2/userbouquet.channels-iberia.tv\n" + hidden + '\n');
    EXPECT_THAT(read("/etc/enigma2/bouquets.tv"), HasSubstr("userbouquet.channels-iberia.tv"));
    // The archive and its script have to be gone from /tmp, and only the log stays.
    EXPECT_EQ(sh("ls -A /tmp"), "dwn_install_Talvoro.log\n");
    // The server is told of the download once, with the entry's id, and the count on the screen
    // below rises only through such a request.
    EXPECT_THAT(server.requests("descarga=1"), ElementsAre(EndsWith("&plugin=103&descarga=1")));

    press("exit");
    EXPECT_EQ(text("modo"), "  Home :: Recent Downloads");
    EXPECT_THAT(text("key_help"), HasSubstr("Number of Downloads: 21.078"));
    EXPECT_TRUE(markedInstalled());
    // The mark must come from the installed list, not just from the running screen, so it is
    // looked at again in a catalogue opened anew.
    open();
    select("España y Portugal");
    EXPECT_TRUE(markedInstalled());
}

TEST_F(Install, EachKindOfEntryGoesToItsPlace) {
    // The install rewrites the list: the carriage return, the short line ab and the empty line
    // disappear, and older stays first. Aurora is installed twice below but listed once.
    write(installedList, "older\r\nab\n\n");
    // A new spinner replaces the whole wait series, so wait9.png must go even though the new one
    // has only four pictures. busy.png isn't part of the series and stays.
    write(spinner + "wait9.png", "old");
    write(spinner + "busy.png", "other");
    open();
    for (const char* name : {"Weather", "Aurora", "Sunrise", "Blue ring", "Aurora"})
        install(name);

    EXPECT_TRUE(exists(plugins + "forecast/about.txt"));
    EXPECT_THAT(sh("opkg list-installed"), HasSubstr("forecast"));
    EXPECT_TRUE(exists("/usr/share/enigma2/skin-aurora/skin.xml"));
    EXPECT_TRUE(exists(plugins + "morvoMenu/image/boot-sunrise.png"));
    EXPECT_EQ(sh("ls " + spinner), "busy.png\nwait1.png\nwait2.png\nwait3.png\nwait4.png\n");
    // The old picture mustn't live on in a copy elsewhere below this folder either.
    EXPECT_EQ(sh("find /usr/share/enigma2 -name wait9.png"), "");
    EXPECT_EQ(read(installedList), "older\nforecast\nskin-aurora\nboot-sunrise\nspinner-blue\n");
}

TEST_F(Install, PiconsGoToTheFolderThatTheUserChooses) {
    const std::string picon = "1_0_1_1_1_1_C00000_0_0_0.png";
    // This archive holds nothing but the script, which is unpacked below the chosen folder instead
    // of in /tmp and must still be found and run.
    server.addEntry({.category = "15", .name = {"Scripted"}, .file = "set.tar"}, archive({{script, "echo ran"}}));
    write("/etc/enigma2/settings", "config.misc.picon_path=/media/hdd/logos\n");
    write("/media/usb/picon/a.png", "");
    open();
    start("Colour picons");
    EXPECT_EQ(view().title, "Select picon path to install");
    press("exit");
    EXPECT_TRUE(view().visible("listaA"));

    // Installing into /tmp/picon/ empties that folder first, while a picon that stood on the stick
    // stays.
    write("/tmp/picon/earlier.png", "");
    for (const std::string folder : {"/media/usb/picon/", "/media/hdd/logos", "/tmp/picon/"}) {
        start("Colour picons");
        enter(folder);
        expectSuccess();
        press("ok");
        EXPECT_TRUE(exists(folder + '/' + picon)) << folder;
    }
    EXPECT_TRUE(exists("/media/usb/picon/a.png"));
    EXPECT_FALSE(exists("/tmp/picon/earlier.png"));

    start("Scripted");
    enter("/media/hdd/logos");
    expectSuccess();
    EXPECT_THAT(text("textoinfo"), HasSubstr("[COMPLETED]\nran\n")) << "The setting has no final slash";
}

TEST_F(Install, TheKeysAreLockedWhileItRunsAndYellowRestartsAfterwards) {
    // The stalled download holds the install halfway, at 5 of 10 Kb, so the keys are pressed while
    // it is certainly running.
    server.stall("descargas/time-servers.tar");
    open();
    start("Time servers");
    until("-> 5.00 Kb of 10.00 Kb (50%)");
    EXPECT_EQ(text("modo"), "Installing Time servers | Settings | ");
    // Comparing the whole view catches an effect of a key on any text or element, not just on the
    // ones a test would name.
    const std::string before = view().json;
    for (const char* key : {"ok", "exit", "up", "down", "green", "yellow", "blue", "menu", "0", "2", "3"}) {
        press(key);
        ASSERT_EQ(view().json, before) << key;
    }
    server.restore("descargas/time-servers.tar");
    until("-> 10.00 Kb of 10.00 Kb (100%)");
    until("Installation Completed");
    // No key closes the message here. After the wait the report is in front, and yellow now means
    // restart.
    wait(11);
    EXPECT_EQ(text("key_yellow"), "(Restart GUI)");
    press("yellow");
    EXPECT_EQ(ending(), box::Ending::Restart);
}

TEST_F(Install, GoingToAnotherPlaceLeavesTheReport) {
    open();
    start("Time servers");
    expectSuccess();
    press("3 down yellow down");
    EXPECT_EQ(selected(), 1);
    EXPECT_TRUE(view().visible("key_options"));
}

// Three causes lead to the same texts: a file that isn't there, a connection that is cut, and a
// file that doesn't fit. Huge holds 200000 bytes, more than the 131072 left above the reserve.
TEST_F(Install, AFailedDownloadEndsInTheErrorTexts) {
    server.setReply("descargas/time-servers.tar", {404});
    server.cut("descargas/skin-aurora.mrv");
    server.addEntry({.name = {"Huge"}, .file = "huge.tar"}, archive({{"etc/huge", std::string(200000, 'x')}}));
    // Beyond the 16 MiB that a download leaves free, room for a small package but not for a large one.
    options.smallDevices["/tmp"] = 16 * mebibyte + 131072;
    open();
    for (const auto& [name, file] : {std::pair<std::string, std::string>{"Time servers", "time-servers.tar"},
                                     {"Aurora", "skin-aurora.mrv"},
                                     {"Huge", "huge.tar"}}) {
        SCOPED_TRACE(name);
        start(name);
        // Taking off four characters removes the extension for the message, while the report names
        // the file in full.
        EXPECT_THAT(
            expectFailure("Error downloading!!!\n " + file.substr(0, file.size() - 4)),
            EndsWith("Error downloading!!! " + file + '\n' + stars.substr(21) + "\nPress [OK] or [EXIT] key to back."));
    }
    // A failed download must not raise the entry's count.
    EXPECT_THAT(server.requests("descarga=1"), IsEmpty());

    start("Weather");
    until("Installing...>>>");
    // The file disappears between its download and opkg. That is reported as a failed download,
    // and the next try starts from the beginning and succeeds.
    sh("rm /tmp/forecast.ipk");
    EXPECT_THAT(expectFailure("Error downloading!!!\n forecast"), HasSubstr("Error downloading!!! forecast\n"));
    install("Weather");
}

// A missing program can't get better with time, so the error has to be there within two seconds
// instead of after further tries.
TEST_F(Install, AWgetThatCannotStartFailsAtOnce) {
    open();
    remove("/usr/bin/wget");
    start("Aurora");
    wait(2);
    EXPECT_EQ(text("text"), "Error downloading!!!\n skin-aurora");
}

TEST_F(Install, ADamagedFileChangesNothingAndIsNotRecordedAndTheReportSaysWhy) {
    // The headers lie at 0, 1024 and 2048, and the end blocks at 6656.
    const std::string whole =
        archive({{script, "touch /etc/ran"}, {"etc/working", "new"}, {"etc/zeros", std::string(4096, '\0')}});
    const auto changed = [](std::string bytes, std::size_t at, const std::string& part) {
        return bytes.replace(at, part.size(), part);
    };
    // A gzip file ends in four bytes of checksum and four of length. Below, one row cuts off the
    // length and another overwrites the checksum, so the unpacked bytes are complete and only the
    // trailer tells.
    const std::string packed = gzipped(whole);
    // What the box's tar refuses, or takes for the end, after it has unpacked the files before.
    const std::string typeFlag = withHeader(whole, 2048, [](std::string& header) { header[156] = 'A'; });
    // The zero block moves the third header from 2048 to 2560 and its data to 3072. The cut made
    // from this below therefore lies 1000 bytes into the data of etc/zeros.
    const std::string endBlockBetween = whole.substr(0, 2048) + std::string(512, '\0') + whole.substr(2048);
    // Tar lists names by the block, but complains at once: here it has listed more than a block when it complains.
    std::vector<std::pair<std::string, std::string>> picons{{script, "touch /etc/ran"}, {"etc/working", "new"}};
    for (int i = 1; i <= 300; ++i)
        picons.emplace_back("etc/picons/file-" + std::to_string(i) + ".txt", "picon");
    // The script and etc/working take 1024 bytes each and every picon 1024 more, so the 201st
    // picon's header starts at 2048 + 200 * 1024. Cutting 100 bytes later ends inside it.
    const std::string manyFiles = archive(picons);
    const std::string manyPacked = gzipped(manyFiles);
    const std::string incomplete = "The archive is incomplete.";
    struct Case {
        std::string file, content, reason;
    };
    // The cuts sit at chosen places: 1538 is two bytes into the data of etc/working, 2048 and 6656
    // fall exactly between members, and 7200 is 32 bytes into the second end block. Clearing the
    // header at 1024 makes tar take the file's data for a header. Where tar itself has no
    // complaint, the install has to find out that the end is missing and gives its own reason.
    const std::vector<Case> damaged{
        {"type-flag.tar", typeFlag, "tar: unknown typeflag: 0x41"},
        {"type-flag.mrv", gzipped(typeFlag), "tar: unknown typeflag: 0x41"},
        {"signed-sum.tar",
         withHeader(
             whole, 2048, [](std::string& header) { header[99] = '\xe9'; }, true),
         "tar: invalid tar header checksum"},
        {"no-magic.zel", withHeader(whole, 2048, [](std::string& header) { header.replace(257, 8, 8, '\0'); }),
         "tar: invalid tar magic"},
        {"nameless.tar", withHeader(whole, 2048, [](std::string& header) { header.replace(0, 100, 100, '\0'); }),
         incomplete},
        {"cut-after-an-end-block.tar", endBlockBetween.substr(0, 2560 + 512 + 1000), incomplete},
        {"inside-a-file.tar", whole.substr(0, 1538), incomplete},
        {"between-files.tar", whole.substr(0, 2048), incomplete},
        {"after-zeros.tar", whole.substr(0, 6656), incomplete},
        {"inside-the-end.tar", whole.substr(0, 7200), "tar: short read"},
        {"bad-header.tar", changed(whole, 2050, "?"), "tar: invalid tar header checksum"},
        {"lost-header.tar", changed(whole, 1024, std::string(512, '\0')), "tar: invalid tar magic"},
        {"empty.zel", "", "tar: short read"},
        {"blank.tar", std::string(whole.size(), '\0'), incomplete},
        {"cut.mrv", packed.substr(0, packed.size() - 4), "tar: corrupted data"},
        {"bad-sum.mrv", changed(packed, packed.size() - 8, "????"), "tar: crc error"},
        {"packed-after-the-cut.mrv", gzipped(whole.substr(0, 2048)), incomplete},
        {"many-files.mrv", manyPacked.substr(0, manyPacked.size() * 2 / 3), "tar: unexpected end of file"},
        // Inside the header of the 201st picon.
        {"many-files.tar", manyFiles.substr(0, 2048 + 200 * 1024 + 100), "tar: short read"},
        {"many-files-between.zel", manyFiles.substr(0, manyFiles.size() / 2 / 1024 * 1024), incomplete},
        {"rubbish.ipk", "rubbish", " * pkg_init_from_file: Malformed package file /tmp/rubbish.ipk."}};
    for (const Case& entry : damaged)
        server.addEntry({.name = {entry.file}, .file = entry.file}, entry.content);
    // The script and the new etc/working come first in nearly all of these archives, so unpacking
    // before the whole archive was read would show in this file or in /etc/ran.
    write("/etc/working", "old");
    open();
    for (const Case& entry : damaged) {
        SCOPED_TRACE(entry.file);
        start(entry.file);
        EXPECT_THAT(expectFailedCommand(),
                    HasSubstr("\n   " + entry.reason + "\n   \nProcess finished with some ERRORS\n"));
        EXPECT_THAT(read(logFile), EndsWith('\n' + entry.reason + '\n'));
        EXPECT_FALSE(exists("/etc/ran"));
        EXPECT_EQ(read("/etc/working"), "old");
    }

    // The sets most likely to arrive damaged.
    const std::vector<Case> piconSets{
        {"cut-picons.tar", whole.substr(0, 2048), incomplete},
        {"damaged-picons.mrv", manyPacked.substr(0, manyPacked.size() * 2 / 3), "tar: unexpected end of file"}};
    for (const Case& set : piconSets)
        server.addEntry({.category = "15", .name = {set.file}, .file = set.file}, set.content);
    press("yellow");
    // A good set empties this folder, so the picon here shows that the archive is read through
    // before anything is cleared.
    write("/tmp/picon/earlier.png", "");
    for (const Case& set : piconSets) {
        SCOPED_TRACE(set.file);
        start(set.file);
        enter("/tmp/picon/");
        until("Some ERRORS are detected");
        press("ok");
        EXPECT_THAT(text("textoinfo"), HasSubstr("\n   " + set.reason + "\n   \nProcess finished with some ERRORS\n"));
        press("exit");
        EXPECT_EQ(sh("ls /tmp/picon"), "earlier.png\n");
    }
}

// Only the reading through is replaced, and it prints about 2 KB of warnings before its real
// reason, a line of nearly 200 characters. Keeping just the last piece of the output could cut
// that line's start off, and keeping the first would show a warning instead.
TEST_F(Install, TheReasonIsTheWholeLastLineOfWhatTarSaysHoweverMuchComesBefore) {
    const std::string reason = "tar: etc/picons/" + std::string(150, 'p') + ".png: unexpected end of archive";
    replaceProgram("/bin/tar", R"(
        case $1 in -t*)
            for i in $(seq 30); do echo "tar: etc/picons/$i.png: a warning about a member of the archive" >&2; done
            echo ')" + reason + R"(' >&2; exit 1;;
        esac
        exec /run/box/bin/busybox tar "$@")");
    open();
    start("Aurora");
    EXPECT_THAT(expectFailedCommand(),
                HasSubstr(stars + "\n   " + reason + "\n   \nProcess finished with some ERRORS\n"));
    EXPECT_EQ(read(logFile), "tar -xzvf /tmp/skin-aurora -C /\n" + reason + '\n');
}

TEST_F(Install, ADownloadThatFallsSilentForLongerThanAWaitIsTriedAgain) {
    const std::string path = "descargas/forecast.ipk";
    server.stall(path);
    open();
    start("Weather");
    // Within the minute that `until` has, and far from wget's own 15 minutes.
    for (int second = 0; second < 50 && server.requests(path).size() < 2; ++second)
        wait(1);
    // Exactly two means that the silent try was given up and one more begun. Restoring the reply
    // then lets the install finish.
    EXPECT_THAT(server.requests(path), SizeIs(2));
    server.restore(path);
    expectSuccess();
}

TEST_F(Install, AnArchiveIsWholeWhateverFollowsItsEndBlocks) {
    // A last part of 120 characters doesn't fit the header's 100 for a name, so tar stores the
    // name in an extra member, and the check has to step over that one as well.
    const std::string longName = "etc/" + std::string(120, 'n');
    const std::string padded = archive({{longName, std::string(200000, 'x')}, {script, "echo ran"}});
    // The script's text fits in one block, so 512 bytes from its start the members end, and the
    // end blocks and padding are cut off.
    const std::string bare = padded.substr(0, padded.find("echo ran") + 512);
    // The script's header lies one block before its text, so a zero block put in here stands
    // between two members.
    const std::size_t between = padded.find("echo ran") - 512;
    const std::vector<std::pair<std::string, std::string>> whole{
        {"line-feed.tar", padded + '\n'},
        {"other-padding.zel", bare + std::string(1024, '\0') + std::string(3000, '\x1a')},
        {"one-end-block.tar", bare + std::string(512, '\0')},
        {"end-block-between.tar", padded.substr(0, between) + std::string(512, '\0') + padded.substr(between)},
        {"line-feeds.mrv", gzipped(padded + '\n') + '\n'}};
    for (const auto& [file, content] : whole)
        server.addEntry({.name = {file}, .file = file}, content);
    open();
    for (const auto& [file, content] : whole) {
        SCOPED_TRACE(file);
        start(file);
        expectSuccess();
        // The script is the last member, so its output shows that the archive was unpacked to the
        // end and not just up to an odd block.
        EXPECT_THAT(text("textoinfo"), HasSubstr("[COMPLETED]\nran\n"));
        press("ok");
    }
}

// The script and small.png fit into the 65536 bytes and are written before large.png fails, so
// there is something to take back. The script must not run after that.
TEST_F(Install, AnUnpackThatRunsOutOfRoomEndsInItsErrors) {
    // Only unpacking can tell.
    server.addEntry({.category = "15", .name = {"Large picons"}, .file = "large.tar"},
                    archive({{script, "touch /etc/ran"}, {"small.png", "x"}, {"large.png", std::string(200000, 'x')}}));
    options.smallDevices["/media/hdd"] = 65536;
    write("/etc/enigma2/settings", "config.misc.picon_path=/media/hdd/picon\n");
    boot();
    // The folder is made once the box runs with its small disk. The logs of the start are removed
    // because expectFailure accepts only the install's own log in /tmp.
    sh("mkdir /media/hdd/picon; rm -f /tmp/*.log");
    enter("Talvoro Downloads");
    start("Large picons");
    enter("/media/hdd/picon");
    EXPECT_THAT(expectFailedCommand(),
                HasSubstr("\n   tar: write error: No space left on device\n   Nothing was changed: "
                          "each file reads as before.\n   \nProcess finished with some ERRORS\n"));
    EXPECT_FALSE(exists("/etc/ran"));
    EXPECT_EQ(sh("ls -A /media/hdd/picon"), "");
}

TEST_F(Install, ADeviceThatCantTakeTheJournalIsNamedAndTheFlashOnlyWhenItIsTheFlash) {
    server.addEntry({.category = "15", .name = {"Full picons"}, .file = "full.tar"}, archive({{"small.png", "x"}}));
    options.smallDevices["/media/hdd"] = 65536;
    write("/etc/enigma2/settings", "config.misc.picon_path=/media/hdd/picon\n");
    boot();
    // Filling the disk leaves no room even for the journal, so the install must stop before the
    // first picon. cat ends with an error when the disk is full, which the final true hides.
    sh("mkdir /media/hdd/picon; cat /dev/zero >/media/hdd/filler; rm -f /tmp/*.log; true");
    enter("Talvoro Downloads");
    start("Full picons");
    enter("/media/hdd/picon");
    EXPECT_THAT(expectFailedCommand(), HasSubstr("\n   /media/hdd can't be written. Nothing was installed.\n"));
    EXPECT_EQ(sh("ls -A /media/hdd/picon"), "");
    // The flash could be written, and nothing of the abandoned job may stay there to be taken up
    // at the next start.
    EXPECT_FALSE(exists("/etc/TalvoroInstall.journal"));
}

TEST_F(Install, TheOldSpinnerComesBackAloneAfterAFailureOrAPowerCut) {
    write(spinner + "wait1.png", "old");
    write(spinner + "wait9.png", "old");
    open();
    const std::string pictures = "md5sum " + spinner + "*";
    // The sums are taken over the folder's whole content, so a new picture left behind shows as
    // well as an old one missing.
    const std::string before = sh(pictures);
    // Reading the archive through goes as usual.
    const std::string unpack = "/run/box/bin/busybox tar \"$@\"; case $1 in -t*) exit; esac; ";
    // The unpacking is done in full and then reports failure, so all the new pictures are there
    // and have to be removed again.
    replaceProgram("/bin/tar", unpack + "exit 1");
    start("Blue ring");
    expectFailedCommand();
    EXPECT_EQ(sh(pictures), before);

    replaceProgram("/bin/tar", unpack + "echo unpacked; exec sleep 1000");
    start("Blue ring");
    until("unpacked");
    // While the new spinner is unpacked the old picture is out of the folder, so the power cut
    // comes at a moment when only a put-back can return it.
    EXPECT_FALSE(exists(spinner + "wait9.png"));
    receiver().unplug();
    // Opening the catalogue starts the box again, and the put-back has to be done by then.
    open();
    EXPECT_EQ(sh(pictures), before);
}

/// The parameter is how tar stops, halfway through the channel list: at a power cut, or on a full flash.
class HalfAChannelList : public Install, public WithParamInterface<std::string> {};

TEST_P(HalfAChannelList, LeavesTheUsersChannelsAsTheyWere) {
    // 2000 channels make more than 100000 bytes, and lamedb is the first member, so the 60000
    // bytes that the replaced tar passes on end inside it and bouquets.tv isn't reached.
    std::string channels = "eDVB services /4/\nservices\n";
    for (int channel = 0; channel < 2000; ++channel)
        channels += "0001:00c00000:" + std::to_string(1000 + channel) + ":0001:1:0:0\nChannel " +
                    std::to_string(channel) + "\np:Provider\n";
    server.addEntry({.category = "3", .name = {"Channel list"}, .file = "chanlist.tar"},
                    archive({{"etc/enigma2/lamedb", channels + "end\n"}, {"etc/enigma2/bouquets.tv", "#NAME new\n"}}));
    std::string mine = "eDVB services /4/\nservices\n";
    while (mine.size() < 10700)
        mine += "0001:00c00000:0001:0001:1:0:0\nMine\np:Provider\n";
    write("/etc/enigma2/lamedb", mine + "end\n");
    // The folder's listing is part of the comparison, so copies that the install keeps for a
    // put-back must be gone too, and the installed list must be as before.
    const std::string look = "md5sum /etc/enigma2/lamedb; ls /etc/enigma2; cat " + installedList + "; true";
    open();
    const std::string before = sh(look);
    const std::string half = "head -c 60000 \"$2\" | /run/box/bin/busybox tar -x -C \"$4\"; ";
    const bool cut = GetParam() == "PowerCut";
    // Both cases write the same half of the file. One then waits for the power cut, so the next
    // start must put things back; the other reports a full flash, so the running install must do
    // it itself.
    replaceProgram("/bin/tar", "case $1 in -x*) ;; *) exec /run/box/bin/busybox tar \"$@\";; esac; " + half +
                                   (cut ? "echo unpacked; exec sleep 1000"
                                        : "echo 'tar: write error: No space left on device' >&2; exit 1"));
    start("Channel list");
    if (cut) {
        until("unpacked");
        receiver().unplug();
        replaceProgram("/bin/tar", "exec /run/box/bin/busybox tar \"$@\"");
        open();
    } else {
        EXPECT_THAT(expectFailedCommand(), HasSubstr("Nothing was changed: each file reads as before."));
    }
    EXPECT_EQ(sh(look), before);
}

INSTANTIATE_TEST_SUITE_P(Stopped, HalfAChannelList, Values("PowerCut", "FullFlash"),
                         [](const auto& test) { return test.param; });

// The counterpart of a cut during the unpacking: from here on the job counts as done, so the next
// start keeps the new pictures, drops the old wait9.png and adds the entry to the installed list.
TEST_F(Install, ASpinnerCutAfterItsUnpackingIsRecorded) {
    // The post-install script runs once the spinner is unpacked, and the power goes while it runs.
    server.addEntry({.category = "9", .name = {"Red ring"}, .file = "spinner-red.tar"},
                    archive({{"wait1.png", "new 1"}, {"wait2.png", "new 2"}, {script, "kill -9 $PPID"}}));
    write(spinner + "wait9.png", "old");
    open();
    start("Red ring");
    // The script kills its parent process, which ends the box, so waiting on it fails.
    EXPECT_THROW(wait(30), box::Failure);
    open();
    EXPECT_EQ(sh("cat " + spinner + "wait*"), "new 1new 2");
    // No second folder with the old pictures may stand beside the spinner.
    EXPECT_EQ(sh("ls " + spinner + ".. | grep spinner"), "spinner\n");
    EXPECT_EQ(sh("cat " + installedList + "; true"), "spinner-red\n");
}

TEST_F(Install, AnArchiveThatWouldUnpackThroughALinkOfItsOwnChangesNothing) {
    // Tar would make etc/lnk, a link to enigma2, and then write the channel list through it.
    std::filesystem::create_directories(scratch / "archive/etc/enigma2");
    std::filesystem::create_symlink("enigma2", scratch / "archive/etc/lnk");
    common::writeFile(scratch / "archive/etc/enigma2/lamedb", "through");
    // The archive is made by hand because the helper writes plain files only. Here tar stores the
    // link itself and then, under a name that goes through the link, the file.
    server.addEntry({.name = {"Through a link"}, .file = "through.tar"},
                    common::run({"tar", "-C", scratch / "archive", "-cf", "-", "etc/lnk", "etc/lnk/lamedb"}).output);
    write("/etc/enigma2/lamedb", "mine");
    open();
    start("Through a link");
    EXPECT_THAT(expectFailedCommand(), HasSubstr("The archive would unpack through a link of its own. Nothing was "
                                                 "installed.\n"));
    EXPECT_EQ(read("/etc/enigma2/lamedb"), "mine");
    EXPECT_FALSE(exists("/etc/lnk"));
}

TEST_F(Install, AnArchiveThatTarCouldReadOtherwiseOrThatNamesTheInstallsOwnFilesChangesNothing) {
    const std::string plain = archive({{"etc/placeholder-name", "theirs"}, {"etc/working", "new"}});
    // The 13 characters replace the whole name field, and the checksum is made to match, so
    // nothing but the name is odd. Unpacking it could make etc/newdir on the way, which is looked
    // for below.
    const std::string dotted = withHeader(plain, 0, [](std::string& header) {
        header.replace(0, 100, 100, '\0');
        header.replace(0, 13, "etc/newdir/..");
    });
    server.addEntry({.name = {"Dotted"}, .file = "dotted.tar"}, dotted);
    // The install keeps old files under names with this ending, so a member of that name could be
    // taken for the user's old etc/working and put back in its place.
    server.addEntry({.name = {"Own names"}, .file = "own.tar"},
                    archive({{"etc/working", "new"}, {"etc/working.before-unpacking", "theirs"}}));
    write("/etc/working", "old");
    open();
    start("Dotted");
    EXPECT_THAT(expectFailedCommand(),
                HasSubstr("The archive holds a header that tar could read otherwise. Nothing was installed.\n"));
    start("Own names");
    EXPECT_THAT(expectFailedCommand(), HasSubstr("The archive holds a file named like the install's own: "
                                                 "etc/working.before-unpacking. Nothing was installed.\n"));
    EXPECT_EQ(read("/etc/working"), "old");
    EXPECT_FALSE(exists("/etc/newdir"));
    EXPECT_FALSE(exists("/etc/working.before-unpacking"));
}

TEST_F(Install, PiconsOnTheStickCutShortReadAsBeforeAfterTheFlashThatFollows) {
    offerStickPicons({"p1.png", "p3.png", "p5.png"});
    open();
    // "Exit and flash later": the stick's image folder is armed.
    write("/media/usb/update/demobox/force", "");
    // Serves as a sign that the flash took place. /etc is made anew with it, and the journal there
    // is lost, so the put-back has to work from what the stick itself holds.
    write("/etc/before-the-flash", "");
    // Each file on the stick is compared, so kept copies, journals and the half-written p3.png
    // would all show.
    const std::string look = "cd /media/usb && find . -type f | sort | xargs md5sum";
    const std::string before = sh(look);
    cutInsideTheThirdStickPicon();
    boot();
    EXPECT_FALSE(exists("/etc/before-the-flash")) << "the flash has made the receiver's files anew";
    EXPECT_EQ(sh(look), before);
}

// Three rules meet: p1.png was changed by the user, so it stays and the old one is kept beside it;
// p2.png didn't exist before, so it is deleted; p3.png was cut, so the old one returns.
TEST_F(Install, APutBackKeepsWhatTheUserPutThereSinceAndSaysWhereTheOldFileIs) {
    offerStickPicons({"p1.png", "p3.png"});
    open();
    // p1.png and p2.png are written whole.
    cutInsideTheThirdStickPicon();
    // On a computer, the user copies a picon of their own over the new p1.png.
    write("/media/usb/picon/p1.png", "the user's p1");
    boot();
    EXPECT_THAT(text("text"), HasSubstr("An install was cut short at the last start, and what it changed is put back.\n"
                                        "A file put there since stays; the old one is kept as "
                                        "/media/usb/picon/p1.png.old."));
    EXPECT_EQ(read("/media/usb/picon/p1.png"), "the user's p1");
    EXPECT_EQ(read("/media/usb/picon/p1.png.old"), "old p1.png");
    EXPECT_EQ(read("/media/usb/picon/p3.png"), "old p3.png");
    EXPECT_FALSE(exists("/media/usb/picon/p2.png"));
    press("ok");
    EXPECT_EQ(screen(), "Home");
}

TEST_F(Install, ACutInstallWhoseStickIsAwaySaysWhichDeviceHoldsItsFilesAndPutsThemBackOnceItIsBack) {
    offerStickPicons({"p1.png", "p3.png"});
    open();
    cutInsideTheThirdStickPicon();
    // The box is ended before the folder is moved, so the stick is already missing when the next
    // start looks for it.
    endBox();
    std::filesystem::rename(folder.path() / "media/usb", scratch / "away");
    // The same message is read in two languages and two screen sizes, which also makes two starts
    // without the stick: neither may drop the job.
    for (const auto& [language, size] : {std::pair{"en_GB", 1280}, std::pair{"es_ES", 1920}}) {
        options.language = language;
        options.width = size;
        options.height = size * 9 / 16;
        boot();
        EXPECT_THAT(text("text"),
                    HasSubstr(language == std::string("en_GB")
                                  ? "The device that was mounted at /media/usb holds files that it changed: they are "
                                    "put back when it is plugged in again."
                                  : "El dispositivo que estaba montado en /media/usb guarda ficheros que cambió: se "
                                    "vuelven a dejar como estaban cuando se conecte de nuevo."))
            << "at every start while it is away";
    }
    options.language = "en_GB";
    options.width = 1280;
    options.height = 720;
    // Another install, onto the flash, goes ahead meanwhile, and the stick's part still waits and is told of.
    replaceProgram("/bin/tar", "exec /run/box/bin/busybox tar \"$@\"");
    open();
    // The message about the missing stick is open and has to be closed before the list takes keys.
    press("ok");
    start("Stick picons");
    enter("/usr/share/enigma2/picon/");
    expectSuccess();
    boot();
    EXPECT_THAT(text("text"), HasSubstr("The device that was mounted at /media/usb holds files that it changed"))
        << "also after another install";
    endBox();
    // It comes back under another name.
    std::filesystem::rename(scratch / "away", folder.path() / "media/usb2");
    // The stick must be known by what it holds, as neither its name nor its place is the one
    // written down when the install began.
    boot();
    EXPECT_EQ(read("/media/usb2/picon/p1.png"), "old p1.png");
    EXPECT_EQ(read("/media/usb2/picon/p3.png"), "old p3.png");
    EXPECT_FALSE(exists("/media/usb2/picon/p2.png"));
    EXPECT_FALSE(exists("/media/usb2/TalvoroInstall.journal") || exists("/etc/TalvoroInstall.journal"));
    EXPECT_EQ(sh("ls /etc | grep Talvoro; true"), "") << "no journal of either job is left";
    EXPECT_EQ(screen(), "Home") << "nothing more to say";
}

TEST_F(Install, PiconsInAFolderOfTheFlashLinkedOntoTheDiskInstallTimeAndAgainAndACutInstallSettlesOnceTheDiskIsBack) {
    offerStickPicons({});
    remove("/usr/share/enigma2/picon");
    std::filesystem::create_directories(folder.path() / "media/hdd/picon");
    // The install is given a path on the flash, but its files really lie on the disk. The journal
    // has to follow the link, or the files would be sought on the wrong device.
    std::filesystem::create_symlink("/media/hdd/picon", outside("/usr/share/enigma2/picon"));
    write("/media/hdd/picon/p1.png", "the user's p1");
    open();
    // The second round replaces files that the first one installed, so it works only if the first
    // left no kept copies or journal in the way.
    for (int time = 0; time < 2; ++time) {
        start("Stick picons");
        enter("/usr/share/enigma2/picon/");
        expectSuccess();
        press("ok");
        EXPECT_EQ(read("/media/hdd/picon/p1.png"), std::string(3001, 'a')) << time;
        EXPECT_FALSE(exists("/media/hdd/picon/p1.png.before-unpacking"));
    }
    const std::string look =
        "cd /media/hdd && find . | sort | xargs md5sum 2>/dev/null; ls -A /etc | grep Talvoro; true";
    // This state already holds the pack's picons from the two installs, so the put-back has to
    // return these, not the user's first p1.png.
    const std::string before = sh(look);
    // Cut inside p3.png, and the disk mounts only after the next start.
    cutInsideTheThirdStickPicon("/usr/share/enigma2/picon/");
    replaceProgram("/bin/tar", "exec /run/box/bin/busybox tar \"$@\"");
    std::filesystem::rename(folder.path() / "media/hdd", scratch / "late");
    // At this start the link leads nowhere. The files must not be taken for deleted and the job
    // must not be dropped, as only the start after it can settle it.
    boot();
    endBox();
    std::filesystem::rename(scratch / "late", folder.path() / "media/hdd");
    boot();
    EXPECT_EQ(sh(look), before);
}

TEST_F(Install, AJobDoneOnAStickThatIsAwayWaitsForItAndLetsItGoWhereverItIsPluggedIn) {
    // The power went after the flash's journal said "done" and before the stick's did, and at the next start the
    // stick is away; it comes back as another.
    using namespace std::string_literals;
    // The fields end in zero bytes. Where a digit follows, the zero is written as \000, because a
    // shorter escape would take the digit in. This journal says done.
    write("/etc/TalvoroInstall.journal", "job\0picons.tar\0007-1\0device\0/media/usb\0001\0done\0.\0\0"s);
    // The stick's journal names the new file and the copy kept of the old one, but has no done.
    // Read alone, it would call for the old picon to be put back.
    write("/media/usb/TalvoroInstall.journal",
          "job\0picons.tar\0007-1\0device\0/media/usb\0001\0member\0picon/p1.png\0000 3 1700000000\0"
          "kept\0picon/p1.png\0picon/p1.png.before-unpacking\0"s);
    write("/media/usb/picon/p1.png", "new");
    write("/media/usb/picon/p1.png.before-unpacking", "old");
    std::filesystem::rename(folder.path() / "media/usb", scratch / "away");
    boot();
    EXPECT_TRUE(exists("/etc/TalvoroInstall.journal")) << "the stick must still learn that the job was done";
    endBox();
    std::filesystem::rename(scratch / "away", folder.path() / "media/usb2");
    boot();
    // The flash's done decides: the new picon stays, the kept copy is deleted, and both journals
    // can then go.
    EXPECT_EQ(read("/media/usb2/picon/p1.png"), "new");
    EXPECT_FALSE(exists("/media/usb2/picon/p1.png.before-unpacking"));
    EXPECT_FALSE(exists("/media/usb2/TalvoroInstall.journal") || exists("/etc/TalvoroInstall.journal"));
}

// The cut came inside p3.png, so p4.png can't be from the pack even though the pack's has 3004
// bytes as well. Going by the size alone would delete the user's file.
TEST_F(Install, AFileOfTheMembersSizeThatTheUserPutThereAfterACutStays) {
    offerStickPicons({"p1.png", "p3.png"});
    open();
    cutInsideTheThirdStickPicon();
    // On a computer, the user puts a picon of the very size of the pack's where tar hadn't come to.
    write("/media/usb/picon/p4.png", std::string(3004, 'u'));
    // The time is set apart from that of an unpacked picon, so that this file agrees with the
    // pack's in size but not in time.
    std::filesystem::last_write_time(outside("/media/usb/picon/p4.png"),
                                     std::filesystem::last_write_time(outside("/media/usb/picon/p1.png")) -
                                         std::chrono::hours(1));
    boot();
    EXPECT_EQ(read("/media/usb/picon/p4.png"), std::string(3004, 'u'));
    EXPECT_FALSE(exists("/media/usb/picon/p2.png"));
    EXPECT_EQ(read("/media/usb/picon/p1.png"), "old p1.png");
    EXPECT_EQ(read("/media/usb/picon/p3.png"), "old p3.png");
}

TEST_F(Install, AnInstallWhoseEndCannotBeWrittenDownIsPutBackAndNotMarked) {
    // The picons and the installed list lie on the disk: once tar has unpacked, only the flash's journal has still to
    // be written, that the job is done, and it can no longer be written.
    server.addEntry({.category = "15", .name = {"Disk picons"}, .file = "disk.tar"}, archive({{"p1.png", "theirs"}}));
    write("/etc/enigma2/settings", "config.misc.picon_path=/media/hdd/picon\n");
    write("/media/hdd/picon/p1.png", "mine");
    write("/media/hdd/list", "earlier\n");
    // The journal becomes read-only right after a successful unpacking, which leaves the job
    // complete but impossible to mark as done.
    replaceProgram("/bin/tar", "/run/box/bin/busybox tar \"$@\" && case $1 in -x*) "
                               "chmod 444 /etc/TalvoroInstall.journal;; esac");
    open();
    // The link moves the installed list to the disk, so that writing it succeeds and the journal
    // is the only thing that fails.
    sh("rm -f " + installedList + "; ln -s /media/hdd/list " + installedList);
    start("Disk picons");
    enter("/media/hdd/picon");
    EXPECT_THAT(expectEnding("Process finished\nWARNING"),
                HasSubstr("Nothing was changed: each file reads as before."));
    // The first round looks at the state straight after the failure and the second after a
    // restart, which must not bring the job back to life.
    for (int start = 0; start < 2; ++start) {
        EXPECT_EQ(read("/media/hdd/picon/p1.png"), "mine") << start;
        EXPECT_EQ(read("/media/hdd/list"), "earlier\n") << start;
        EXPECT_FALSE(exists("/etc/TalvoroInstall.journal") || exists("/media/hdd/TalvoroInstall.journal")) << start;
        boot();
    }
}

TEST_F(Install, AnInstallThatWaitsForItsDeviceHoldsTheNextBackAndSaysWhy) {
    // An earlier install into a picon folder had ended when the power went, and the folder's device isn't plugged in
    // at this start to learn so.
    using namespace std::string_literals;
    // The escapes are written as in the test with the stick that was away: \0007 is a zero byte
    // and then a 7.
    write("/etc/TalvoroInstall.journal",
          "job\0picons.tar\0007\0device\0/media/gone/TalvoroInstall.journal\0/media/gone\0done\0/\0\0"s);
    server.addEntry({.category = "3", .name = {"Channel list"}, .file = "chanlist.tar"},
                    archive({{"etc/enigma2/lamedb", "theirs"}}));
    write("/etc/enigma2/lamedb", "mine");
    open();
    start("Channel list");
    EXPECT_THAT(expectFailedCommand(),
                HasSubstr("An install that was cut short can't be put back until the device that "
                          "it changed is plugged in again. Nothing was installed.\n"));
    EXPECT_EQ(read("/etc/enigma2/lamedb"), "mine");
    // The journal has to outlast the refused install, because the missing device still needs its
    // answer.
    EXPECT_TRUE(exists("/etc/TalvoroInstall.journal"));
}

TEST_F(Install, ADownloadWithoutEndStopsAtTwiceItsListedSizeAndAMebibyteMore) {
    const std::string path = "descargas/forecast.ipk";
    const std::uint64_t listed = demoFile("forecast.ipk").size();
    sampleDownloads("/tmp/forecast.ipk");
    open();
    for (const bool withLength : {false, true}) {
        SCOPED_TRACE(withLength);
        // Both forms of the endless reply have to end at the same limit, so it can't depend on
        // what the server says about the length.
        server.endless(path, endlessCap, withLength);
        start("Weather");
        EXPECT_THAT(expectFailure("Error downloading!!!\n forecast"), HasSubstr("(File too large)."));
        EXPECT_LE(largestDownload(), 2 * listed + mebibyte);
        // The lower bound shows that the download was stopped by the limit itself and not earlier:
        // the largest size seen lies within 512 bytes of it.
        EXPECT_GT(largestDownload(), 2 * listed + mebibyte - 512);
    }
}

TEST_F(Install, ADownloadWithoutEndLeavesSixteenMebibytesFree) {
    // The listed 100 MiB would allow 201 MiB, so on a /tmp of 24 MiB it is the free room that
    // decides. With 16 MiB kept, about 8 are left for the file.
    serveListing("", ".id:|:7:|:.nombre:|:Big:|:.archivo:|:big.ipk:|:.tamano:|:104857600:|:.idcat:|:2:|:");
    options.smallDevices["/tmp"] = 24 * mebibyte;
    sampleDownloads("/tmp/big.ipk");
    open();
    // df gives the free room in KiB, and the shift turns it into bytes. It is read before the
    // download, as the bound is taken from the room at its start.
    const std::uint64_t room = std::stoull(sh("df -k /tmp | tail -n 1 | awk '{print $4}'")) << 10U;
    server.endless("descargas/big.ipk", endlessCap);
    start("Big");
    EXPECT_THAT(expectFailure("Error downloading!!!\n big"), HasSubstr("(File too large)."));
    EXPECT_LE(largestDownload(), room - 16 * mebibyte);
    EXPECT_GT(largestDownload(), room - 17 * mebibyte);
}

TEST_F(Install, ADownloadThatHangsIsStoppedAfterTwentyMinutes) {
    // The third argument is the file to write, and "part" with its line feed makes the 5 bytes
    // shown. exec keeps the process number written down, so the check at the end looks at the
    // right process.
    replaceProgram("/usr/bin/wget", "echo part >\"$3\"; echo $$ >/etc/pid; exec sleep 1000");
    open();
    start("Aurora");
    until("-> 5 bytes of");
    // The date jumps far ahead, as it may when a receiver gets its time. The limit must count the
    // seconds that pass, so after 1195 of them the download still runs, and after 1205 it is
    // stopped.
    receiver().setDate(2100000000);
    receiver().skip(1195);
    EXPECT_THAT(text("textoinfo"), HasSubstr("-> 5 bytes of"));
    receiver().skip(10);
    expectFailure("Error downloading");
    sh("! kill -0 $(cat /etc/pid)");
}

TEST_F(Install, ACommandThatHangsIsStoppedAndCannotDisturbTheNextInstall) {
    // It writes a line each second for as long as it lives. If the stop missed it, "late" would
    // turn up in the next install.
    replaceProgram("/usr/bin/opkg", "echo $$ >/etc/pid; echo working; while :; do sleep 1; echo late; done");
    open();
    start("Weather");
    until("working");
    receiver().setDate(2100000000);
    // The limit lies between the two skips: at 475 seconds there is no time-out, at 485 there is.
    receiver().skip(475);
    EXPECT_THAT(text("textoinfo"), Not(HasSubstr("TIMEOUT")));
    receiver().skip(10);
    EXPECT_THAT(expectFailedCommand(), HasSubstr("\n*************** TIMEOUT!!! *****************\n"));
    sh("! kill -0 $(cat /etc/pid)");
    install("Aurora");
}

TEST_F(Install, ACommandThatEndsJustBeforeTheTickOfItsTimeOutHasSucceeded) {
    // The command starts on a tick, and the first tick past 480 whole seconds comes 481.2 seconds later.
    replaceProgram("/usr/bin/opkg", "while [ ! -e /etc/go ]; do usleep 10000; done; rm /etc/go");
    open();
    start("Weather");
    until("Installing...>>>");
    // This puts the clock 480.7 seconds after the command's start: past the limit, but before the
    // tick that would notice it.
    receiver().skip(0.6 + 480.7);
    // The replaced opkg removes the file as its last act, so waiting for that makes sure it has
    // got past its loop before the tick comes.
    sh("touch /etc/go; while [ -e /etc/go ]; do usleep 10000; done");
    expectSuccess();
    EXPECT_THAT(text("textoinfo"), Not(HasSubstr("TIMEOUT")));
}

TEST_F(Install, OutputStreamsInWholeCharactersAndALongOneKeepsItsEnd) {
    const std::string last = "the last line, which is longer than forty characters";
    // The output comes in steps that the test releases by making a file. The byte 303 is the first
    // half of ñ: at first its second half follows in the next step, and at the very end it never
    // comes. The byte 377 is never valid.
    replaceProgram("/usr/bin/opkg", R"(
        step() { while [ ! -e /etc/$1 ]; do usleep 10000; done; }
        printf 'Espa\303'; step one
        printf '\261a \377\n'; step two
        yes ñ | head -n 1200; step three
        yes hidden | head -n 100; printf 'the last line, which is longer than forty characters\303')");
    open();
    start("Weather");
    // The half character is held back, so the report ends in Espa with no replacement sign.
    until("Installing...>\n" + stars + "\n   Espa");
    write("/etc/one", "");
    until("Installing...>>\n" + stars + "\n   España \uFFFD\n");
    write("/etc/two", "");
    until("ñ\n   ñ");
    write("/etc/three", "");
    expectSuccess();

    const std::string report = text("textoinfo");
    EXPECT_THAT(report, AllOf(HasSubstr("...\n   ...\n   ..."),
                              HasSubstr("hidden\n   " + last + "\uFFFD\nProcess finished\n")));
    // A hundred lines of "hidden" would span about 1000 characters, so less than 400 between the
    // first and the last shows that the report left most of them out.
    EXPECT_LT(report.rfind("hidden") - report.find("hidden"), 400U);
    EXPECT_THAT(read(logFile), AllOf(StartsWith("opkg install --force-overwrite /tmp/forecast\nEspaña \uFFFD\nñ\n"),
                                     EndsWith("hidden\n" + last + "\uFFFD")));
}

TEST_F(Install, AFloodOfOutputLeavesAShortReport) {
    // The line feeds come from tar, the script and later wget in turn, as each one's output
    // reaches the report by its own way. The word at the end has to survive the shortening.
    const std::string flood = "yes '' | head -c 300000; echo last; ";
    server.addEntry({.name = {"Noisy"}, .file = "noisy.tar"}, archive({{script, flood}}));
    write("/etc/flood", std::string(300000, '\n'));
    replaceProgram("/bin/tar", "cat /etc/flood; exec /run/box/bin/busybox tar \"$@\"");
    open();
    start("Noisy");
    expectSuccess();
    EXPECT_THAT(text("textoinfo"), AllOf(SizeIs(Lt(70000U)), HasSubstr("\nlast\n")));
    press("ok");

    replaceProgram("/usr/bin/wget", flood + "exit 1");
    start("Noisy");
    until("Error downloading");
    press("ok");
    EXPECT_THAT(text("textoinfo"), AllOf(SizeIs(Lt(70000U)), HasSubstr(" last\n")));
}

TEST_F(Install, AScriptMayFailOrLeaveAServiceRunning) {
    // The sleep inherits the script's output and keeps it open, so an install that waited for the
    // end of that output would hang. Its exit status of 3 doesn't fail the install, and what it
    // writes to the error output isn't in the report.
    server.addEntry({.name = {"Service"}, .file = "service.tar"},
                    archive({{script, "sleep 1000 & echo $! >/etc/pid; echo started; echo noise >&2; exit 3"}}));
    open();
    start("Service");
    expectSuccess();
    EXPECT_THAT(text("textoinfo"), HasSubstr("Finish...[COMPLETED]\nstarted\n\nFinished"));
    // Ending the script must not end the service that it started.
    sh("kill -0 $(cat /etc/pid)");
}

TEST_F(Install, AnArchiveWhoseInstallCannotBeRecordedIsPutBack) {
    options.smallDevices["/media/hdd"] = 65536;
    boot();
    // The list fills its 4096 bytes exactly and the rest of the disk is filled up, so one more
    // line finds no room. The list is reached through a link, so the archive itself can still be
    // unpacked onto the flash.
    sh("cd /media/hdd; yes earlier | head -c 4096 >list; ln -s $PWD/list " + installedList +
       "; cat /dev/zero >filler; true");
    // Besides the list's text this names each file on the flash that is newer than it, so a file
    // that the install left or touched would show.
    const std::string look =
        "cat " + installedList + "; find / -xdev -newer /media/hdd/list ! -type d | grep -v ^/tmp; true";
    enter("Talvoro Downloads");
    const std::string before = sh(look);
    start("Aurora");
    EXPECT_THAT(expectEnding("Process finished\nWARNING"),
                HasSubstr("Nothing was changed: each file reads as before."));
    EXPECT_EQ(sh(look), before);
}

// An unreadable list isn't an empty one: writing a new one would lose the earlier entries. The
// install still succeeds and is marked on the screen, but the list stays as it was.
TEST_F(Install, AnInstalledListThatCannotBeReadIsNotReplaced) {
    boot();
    sh("echo earlier >" + installedList + "; chmod 0 " + installedList);
    enter("Talvoro Downloads");
    install("Aurora");
    EXPECT_TRUE(markedInstalled());
    EXPECT_EQ(sh("chmod 644 " + installedList + "; cat " + installedList), "earlier\n");
}

TEST_F(Install, AnyPlainFileNameWorks) {
    const std::string tar = archive({{"etc/arrived", ""}});
    const std::string ipk = demoFile("forecast.ipk");
    // The names hold quotes, command substitutions, a leading dash and signs that an address would
    // have to escape. The last two are the names that the install itself uses in /tmp for its
    // script and its log.
    const std::vector<std::string> files{"a b 'c\" ñ\\.tar",  "$(touch x);`touch y`| z.tar", "-v#?%41&=+*.tar",
                                         "-f| ñ' $(x) .ipk ", "post_install_Talvoro.sh",     "dwn_install_Talvoro.log"};
    for (std::size_t i = 0; i < files.size(); ++i)
        server.addEntry({.name = {"Odd " + std::to_string(i)}, .file = files[i]},
                        files[i].ends_with("tar") ? tar : ipk);
    open();
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string result = files[i].ends_with("tar") ? "/etc/arrived" : plugins + "forecast/about.txt";
        start("Odd " + std::to_string(i));
        until("Installing...>>>");
        // The file is looked at before the install ends, while it still lies in /tmp under its
        // exact name.
        EXPECT_EQ(sh("stat -c %a " + common::shellQuote("/tmp/" + files[i])), "755\n");
        expectSuccess();
        press("ok");
        EXPECT_TRUE(markedInstalled());
        EXPECT_TRUE(exists(result));
        // /x and /y would be there if a shell had run the substitutions in the names.
        EXPECT_EQ(sh("ls -A /tmp; ls /x /y 2>/dev/null; true"), "dwn_install_Talvoro.log\n");
        // Several names lead to the same result, so it is removed to make the next round prove its
        // own install.
        remove(result);
    }
    EXPECT_THAT(server.requests("descargas/"), SizeIs(files.size())) << "No other name was tried first";
}

TEST_F(Install, ANameThatIsNoFileNameFetchesAndChangesNothing) {
    // The fifth name has a zero byte after "precious". The length of 13 keeps the rest in the
    // string, where a function that stops at the zero would see a plain file name.
    const std::vector<std::string> files{"",           ".", "..", "../etc/precious", std::string("precious\0.tar", 13),
                                         "picon/a.png"};
    for (std::size_t i = 0; i < files.size(); ++i)
        server.addEntry({.category = "15", .name = {"Bad " + std::to_string(i)}, .file = files[i]}, "new");
    open();
    // These are the places that the names would reach if they were joined to /tmp or cut at the
    // zero byte.
    for (const char* file : {"/etc/precious", "/tmp/precious", "/tmp/picon/a.png"})
        write(file, "kept");
    // Name, mode and size are compared for /tmp itself too, so a changed mode on the folder shows
    // as well as a lost or added file.
    const std::string state = "stat -c '%n %a %s' /tmp $(find /tmp/* /etc/precious)";
    const std::string before = sh(state);
    for (std::size_t i = 0; i < files.size(); ++i) {
        start("Bad " + std::to_string(i));
        enter("/tmp/picon/");
        until("Error downloading!!!\n ");
        press("ok ok");
        EXPECT_EQ(sh(state), before) << i;
    }
    // The word also matches the folder that files are fetched from, so neither a download nor its
    // count was asked for.
    EXPECT_THAT(server.requests("descarga"), IsEmpty());
}

// The name is a plain one, but a folder already stands where the download would go. The install
// has to fail and leave the folder and its picon alone.
TEST_F(Install, AFolderInTheDownloadsPlaceIsNoDownload) {
    server.addEntry({.name = {"Clash"}, .file = "picon"}, demoFile("forecast.ipk"));
    open();
    write("/tmp/picon/a.png", "");
    start("Clash");
    until("Error downloading!!!\n picon");
    EXPECT_TRUE(exists("/tmp/picon/a.png"));
}

} // namespace
