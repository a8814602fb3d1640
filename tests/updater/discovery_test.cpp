/*
 * Checks how the updater finds things on the devices: the archive to restore, image zips, the
 * version of an unpacked image, file sizes and dates, and the marks in its log. The functions are
 * called directly, without a screen. getRutaRes() gives its result through state(), so the archive
 * tests read backuppath and mediapath after each call.
 */
#include "files.h"
#include "system/devices.h"
#include "system/log.h"
#include "system/state.h"
#include "system/texts.h"

using namespace newfirms;
using namespace testing;
namespace fs = std::filesystem;

namespace {

TEST(ArchiveSearch, KeepsTheChosenDeviceForEitherName) {
    put("/media/usb/backup/" + state().backupfile);
    put("/media/usb/backup/Talvorobackup.tar.gz");
    // The stick holds both names throughout, and the hard disk one at a time. The chosen device
    // must win even when the stick has the other name.
    for (const std::string name : {"Talvorobackup_demobox.tar.gz", "Talvorobackup.tar.gz"}) {
        put("/media/hdd/backup/" + name);
        EXPECT_TRUE(getRutaRes());
        EXPECT_EQ(state().backuppath, "/media/hdd/backup/") << name;
        fs::remove("/media/hdd/backup/" + name);
    }
    // The hard disk has neither name now, so the search moves on to the stick.
    EXPECT_TRUE(getRutaRes());
    EXPECT_EQ(state().mediapath, "/media/usb/");
}

TEST(ArchiveSearch, PassesOverUnfinishedRetiredAndBuriedArchives) {
    for (const char* suffix : {".part", ".old"})
        put("/media/hdd/backup/" + state().backupfile + suffix);
    put("/media/hdd/films/backup/" + state().backupfile);
    EXPECT_FALSE(getRutaRes());
    // A search without a result leaves the chosen folder in place.
    EXPECT_EQ(state().backuppath, "/media/hdd/backup/");
}

TEST(ImageZips, AreListedNewestFirst) {
    const std::string stick = "/media/hdd/Ann's [stick]/";
    auto time = fs::file_time_type::clock::now();
    for (const char* name :
         {"Talvoro-b_usb.zip", "Talvoro-c_USB.zip", "Talvoro-a_usb.zip", "Talvoro-d.zip", "Other_usb.zip"}) {
        put(stick + name);
        // Each file is an hour newer than the one before, so the expected order is the reverse of
        // the list. The last two are the newest and still left out, as their names don't fit.
        fs::last_write_time(stick + name, time += std::chrono::hours(1));
    }
    // A folder isn't a zip, even with a fitting name.
    fs::create_directory(stick + "Talvoro-folder_usb.zip");
    EXPECT_THAT(getzips(stick),
                ElementsAre(stick + "Talvoro-a_usb.zip", stick + "Talvoro-c_USB.zip", stick + "Talvoro-b_usb.zip"));
    EXPECT_THAT(getzips(""), IsEmpty());
}

TEST(ImageVersion, IsTheLastLineCutToFiftyCharacters) {
    const std::string digits(47, '7');
    // Fifty characters pass whole: 47 digits and three ñ, though these take 53 bytes. With a
    // fourth ñ the first 47 stay and three dots fill up to fifty. An empty last line gives an
    // empty version, not the line above it.
    const std::vector<std::pair<std::string, std::string>> cases{{"old\n 7.4 \r\n", "7.4"},
                                                                 {"7.4", "7.4"},
                                                                 {"7.4\n\n", ""},
                                                                 {digits + "ñññ", digits + "ñññ"},
                                                                 {digits + "ññññ", digits + "..."}};
    for (const auto& [content, version] : cases) {
        put("/tmp/image/imageversion", content);
        EXPECT_EQ(usbImageVersion(*DeviceFolder::open("/tmp/image")), version);
    }
    // Only a plain file counts, as the folder holds it.
    put("/tmp/elsewhere/imageversion", "7.9");
    fs::remove("/tmp/image/imageversion");
    fs::create_symlink("/tmp/elsewhere/imageversion", "/tmp/image/imageversion");
    EXPECT_EQ(usbImageVersion(*DeviceFolder::open("/tmp/image")), "");
}

TEST(FileFacts, HoldBeyondFourGigabytes) {
    put("/tmp/big");
    // Sets the length without writing the data. 5 << 30 bytes don't fit in 32 bits.
    fs::resize_file("/tmp/big", 5LL << 30);
    EXPECT_EQ(gettam("/tmp/big"), "5.00 Gb");
    EXPECT_EQ(gettam("/tmp/none"), "NA");
    EXPECT_EQ(getfecha("/tmp/none"), "");
    EXPECT_EQ(Freespace("/tmp/none"), 0);
}

TEST(UpdaterLogMarks, GiveTheStickWhateverItsName) {
    const UpdaterLog log("/tmp/");
    // The stick's name has brackets of its own, so the mark ends at the last one of its row.
    // SOURCE USB[ must not be taken for USB[.
    log.append("\n-> BOX[[101]Demo]\n-> USB[/media/usb [2]/]\n-> PATH[a/b]\n-> SOURCE USB[7.4]");
    EXPECT_EQ(log.stick().usb, "/media/usb [2]/");
    EXPECT_EQ(log.stick().path, "a/b");
}

} // namespace
