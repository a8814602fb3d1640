/*
 * Builds real backups and reads the names back out of the archive with tar, so what counts is what
 * tar stored and not what the program meant to store. The tests put files in place, set options in
 * the shared state() and compare the names that backedUp() returns, mostly against a complete
 * list, so an extra file fails them as well as a lost one. The last two call the helpers
 * devcarpetas() and pluginList() directly and need no archive.
 */
#include "common/process.h"
#include "common/text.h"
#include "files.h"
#include "gui/config.h"
#include "system/archive.h"
#include "system/backup_list.h"
#include "system/packages.h"
#include "system/state.h"

using namespace newfirms;
using namespace testing;

namespace {

const std::string archive = "/media/hdd/a.tar.gz";
const std::string extensions = "usr/lib/enigma2/python/Plugins/Extensions/";

/// The names in a backup made now.
std::vector<std::string> backedUp() {
    // An ASSERT can't stand here, because it returns without a value. After a failure tar still
    // runs, and the output of the failed build is printed with it.
    EXPECT_TRUE(buildBackup(archive)) << common::readFile(backupOutputFile).value_or("");
    // Trimming first removes the newline at the end of tar's output, which could otherwise become
    // an empty last name.
    return common::split(common::trim(common::run({"tar", "-tzf", archive}).output), "\n");
}

// copyplugins and copyxml keep their values; a test that depends on them sets them itself.
void switchAllOff() {
    for (gui::ConfigYesNo* option :
         {&state().copychannels, &state().copyfiles, &state().copycam, &state().copysettings})
        option->value = false;
}

// The files of all four groups exist from the start, and one option is on at a time. Each round
// therefore checks all nine paths: those of the chosen option must be there once, the others not
// at all.
TEST(BackupContent, EachOptionBringsItsOwnFilesAndNoOthers) {
    const std::vector<std::pair<gui::ConfigYesNo*, std::vector<std::string>>> groups{
        {&state().copychannels, {"etc/enigma2/userbouquet.it's mine.tv", "etc/tuxbox/cables.xml"}},
        {&state().copyfiles, {"usr/share/enigma2/piconlcd/1.png", "usr/share/enigma2/picon/2.png", "home/epg.dat"}},
        {&state().copycam, {"usr/keys/a.key", "usr/bin/My Cam"}},
        {&state().copysettings, {"etc/Talvorov2_box.conf", "etc/wireguard/wg0.conf"}}};
    for (const auto& group : groups) {
        for (const std::string& path : group.second)
            put('/' + path);
    }
    // Names the program that the copycam group expects as usr/bin/My Cam. The blank in it must not
    // split the name in two.
    put("/etc/.BinCamd", "My Cam\n");
    gui::config::find("config.misc.epgcache_filename")->setValue("/home/epg.dat");

    for (const auto& chosen : groups) {
        switchAllOff();
        chosen.first->value = true;
        const auto names = backedUp();
        for (const auto& [option, paths] : groups) {
            // Compares the addresses of the options, not their values. Times(0) demands that the
            // path is absent, and Times(1) also catches a path stored twice.
            for (const std::string& path : paths)
                EXPECT_THAT(names, Contains(path).Times(option == chosen.first ? 1 : 0));
        }
    }
}

TEST(BackupContent, SomeFilesAreKeptWhateverTheOptions) {
    switchAllOff();
    state().copyplugins.value = true; // Means nothing without the staff file, but leaves reloadPlugin out.
    put('/' + extensions + "reloadPlugin/list");
    put("/etc/keys/k");
    put("/etc/taltelebot/token");
    // The order counts here. The folder etc/keys/ has an entry of its own before its file, while
    // the token comes without its folder.
    EXPECT_THAT(backedUp(), ElementsAre("etc/plugins", "etc/keys/", "etc/keys/k", "etc/taltelebot/token"));
    state().copyplugins.value = false;
    EXPECT_EQ(backedUp().front(), extensions + "reloadPlugin/list");
}

TEST(BackupContent, WhatLiesOnADeviceStaysOut) {
    put("/media/hdd/epg.dat");
    put("/media/usb/picon/1.png");
    gui::config::find("config.misc.epgcache_filename")->setValue("/media/hdd/epg.dat");
    // Both files would be backed up from a place in the flash: one is the configured EPG cache,
    // the other lies in a picon folder.
    EXPECT_THAT(backedUp(), Each(Not(StartsWith("media/"))));
    EXPECT_THAT(*common::readFile("/tmp/rutascopiar"), HasSubstr("\n \"/etc/enigma2/alternatives\"*\"\" "));
}

TEST(BackupContent, StaffPathsAreNeverOptionsOrCommands) {
    switchAllOff();
    state().copyxml.value = true;
    for (const char* path : {"/--exclude=etc", "/-C", "/opt/a[1]x", "/opt/b", "/opt/$(reboot);"})
        put(path);
    // Mixes the separators on purpose: a carriage return, a comma, blanks, a tab and an empty row.
    // In a[1]* the brackets stand for themselves and the star is a wildcard, so it finds a[1]x;
    // read as a shell pattern it would look for names that begin with a1.
    put(staffFile, "--exclude=etc\r\n-C,/opt/a[1]*\n\n/opt/b /opt/missing\t/opt/$(reboot);");
    // /opt/missing is dropped without failing the backup. The first two names would be options if
    // tar got them bare, and the fifth would run a command if a shell expanded it.
    EXPECT_THAT(backedUp(), ElementsAre("--exclude=etc", "-C", "opt/a[1]x", "opt/b", "opt/$(reboot);", "etc/plugins"));
}

TEST(BackupContent, WhatSeveralEntriesNameIsStoredOnceSoThatLinksUnpack) {
    switchAllOff();
    state().copycam.value = state().copyxml.value = true;
    for (const char* path : {"/usr/camd/cam", "/usr/bin/my cam.list", "/opt/far/b", "/opt/near/c"})
        put(path);
    put("/etc/.BinCamd", "ncam\n");
    // The folder link /usr/camd/a leads out to /opt/far, and three more links in different folders
    // share the target /usr/camd/cam.
    ASSERT_TRUE(common::runShell("mkdir -p /etc/tuxbox/conf && ln -s /opt/far /usr/camd/a && "
                                 "for link in /usr/bin/ncam /usr/bin/oscam.list /etc/tuxbox/conf/oscam-ymod; do "
                                 "ln -s /usr/camd/cam $link; done")
                    .ok());
    // cam is named twice here, by its folder and by the pattern, and reached again through the
    // links.
    put(staffFile, "/usr/camd /usr/camd/c*");
    const auto names = backedUp();
    for (const char* name :
         {"usr/bin/ncam", "usr/bin/oscam.list", "usr/bin/my cam.list", "usr/camd/cam", "etc/tuxbox/conf/oscam-ymod"})
        EXPECT_THAT(names, Contains(name).Times(1));
    // Unpacks over the files that are still there, since a list of names can't show whether the
    // links can be put back.
    EXPECT_TRUE(common::run({"tar", "-xzf", archive, "-C", "/"}).ok());

    // These only seem to lie in /usr/camd.
    put(staffFile, "/usr/camd/a/b /usr/camd/../../opt/near/c");
    // The first path passes through the link a to /opt/far/b, and the second climbs back to the
    // root, so storing /usr/camd would cover neither. A check that compared the beginnings of the
    // paths would drop both.
    EXPECT_THAT(backedUp(), IsSupersetOf({"usr/camd/a/b", "opt/near/c"}));
}

TEST(BackupContent, LinksThatLeadInACircleOrOutOfTheFlashStayLinksAmongThousandsOfFiles) {
    switchAllOff();
    put("/opt/a/file");
    put("/opt/b/other");
    // Of the 3000 files 1000 go to /opt/b and 2000 to /etc/keys. Their names alone exceed 180,000
    // bytes, more than the 131,072 that Linux takes in a single argument.
    for (int number = 0; number < 3000; ++number)
        put((number % 3 == 0 ? "/opt/b/" : "/etc/keys/") + std::string(60, 'k') + std::to_string(number));
    // Makes a circle of folders, in which /opt/a/b leads to /opt/b and /opt/b/a back to /opt/a,
    // and a link to itself. The links to / and /proc lead out of what a backup may follow.
    ASSERT_TRUE(common::runShell("cd /etc/keys; ln -s / root; ln -s /proc/uptime up; ln -s self self; ln -s /opt/a a; "
                                 "ln -s /opt/b /opt/a/b; ln -s /opt/a /opt/b/a")
                    .ok());
    auto names = backedUp();
    // Each long name must come up once, also the 1000 that are reached through etc/keys/a/b.
    EXPECT_EQ(std::erase_if(names, [](const std::string& name) { return common::contains(name, "kkk"); }), 3000);
    // A slash at the end marks a link that was followed as a folder. The circle ends at the second
    // a, which is stored as a link and not entered again.
    EXPECT_THAT(names, UnorderedElementsAre("etc/plugins", "etc/keys/", "etc/keys/root", "etc/keys/up", "etc/keys/self",
                                            "etc/keys/a/", "etc/keys/a/file", "etc/keys/a/b/./", "etc/keys/a/b/./other",
                                            "etc/keys/a/b/./a"));
    EXPECT_THAT(common::run({"tar", "-tvzf", archive}).output, HasSubstr("up -> /proc/uptime"));
}

TEST(BackupContent, OnlyPluginsAndSkinsThatTheImageLacksAreKept) {
    const auto before = devcarpetas();
    for (const char* name : {"Mine", "OpenWebif", "Talvoro_Foo-HD", "bar_hd", "Ba"})
        put('/' + extensions + name + "/plugin.py");
    put('/' + extensions + "loose.py");
    put("/usr/share/enigma2/MySkin/skin.xml");
    put("/usr/share/enigma2/Panel/skin_display.xml");
    put("/usr/share/enigma2/NoSkin/picture.png");
    // These packages cover Talvoro_Foo-HD and bar_hd, which are missing from the result below. Ba
    // stays, although "bar" begins with it, so the start of a name is no match.
    put("/etc/TalvoroP", "enigma2-plugin-skins-foo-hd enigma2-plugin-extensions-bar\n");

    auto added = devcarpetas();
    // What the image had before is taken away, so the expectation doesn't depend on the folders
    // that the box starts with.
    std::erase_if(added, [&](const std::string& folder) { return std::ranges::count(before, folder) > 0; });
    EXPECT_THAT(added, ElementsAre('/' + extensions + "Ba", '/' + extensions + "Mine", "/usr/share/enigma2/MySkin",
                                   "/usr/share/enigma2/Panel"));
    EXPECT_THAT(before, Each(Not(EndsWith("zelNewFirms"))));
}

TEST(BackupContent, ThePluginListLeavesOutTheSystemAndTheTunerDrivers) {
    // The version is cut off, and a row without one, such as rclone, still counts. The driver
    // ending in tbs goes and the one ending in tbs2 stays, so names are compared whole.
    EXPECT_EQ(pluginList("busybox - 1.36\nenigma2-plugin-extensions-foo - 1.0\nenigma2-plugin-drivers-dvb-usb-tbs - 1\n"
                         "enigma2-plugin-drivers-dvb-usb-tbs2 - 1\nopenvpn - 2.5\nrclone"),
              "enigma2-plugin-extensions-foo\nenigma2-plugin-drivers-dvb-usb-tbs2\nopenvpn\nrclone\n");
    EXPECT_EQ(pluginList(""), "");
}

} // namespace
