/*
 * Tests the screen for DVB-USB tuners through a running box, from the keys pressed to the commands
 * that result. A test first sets up what the screen reads: the list of plugged devices, the table
 * that maps ids to packages, the package manager's status file and the frontends under
 * /sys/class/dvb. It then boots, presses colour keys and checks rows, key labels and files. GREEN
 * installs or loads, YELLOW uninstalls, BLUE switches between supported and all devices, and RED
 * toggles the marker file. Removals are checked by the command that the screen logs in
 * /tmp/prueba.
 */
#include "common/files.h"
#include "common/text.h"
#include "support/scenario.h"

namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// Each line ends in a newline so that several can be joined, and the rows come in the order of the
// lines. The table writes the same ids as 0x7a10;0xb20, without the leading zero of 0b20.
constexpr const char* stick = "Bus 001 Device 002: ID 7a10:0b20 Stick\n";
constexpr const char* satbox = "Bus 001 Device 003: ID 7a10:0c40 SatBox\n";
constexpr const char* table = "/etc/dvb-usb-devices.list";
constexpr const char* marker = "/etc/.noautozeldvb";

class Tuners : public Scenario {
protected:
    // Replaces the whole list of plugged devices. The file lies beside the box's root, so this
    // works before a boot too. A failed ASSERT leaves only this helper, not the test.
    void plug(const std::string& devices) { ASSERT_TRUE(common::writeFile(folder.path() / "lsusb.txt", devices)); }

    /// Presses a key that opens the console, and closes that when the command has ended.
    void runCommand(const std::string& key) {
        // `key` may hold several keys, such as "down green", to choose a row first. "Finished"
        // also matches "Finished with errors.", so a test that cares about success has to check it
        // separately.
        press(key);
        until("Finished");
        press("ok");
    }

    /// A paragraph of the package manager's status file, with further fields such as "Provides: name\n".
    static std::string paragraph(const std::string& name, const std::string& fields,
                                 const std::string& status = "install ok installed") {
        // Each further field has to bring its own newline, and the empty line at the end separates
        // this paragraph from the next.
        return "Package: " + name + "\nVersion: 1\n" + fields + "Status: " + status + "\n\n";
    }

    /// Tells the package manager that these are installed, each with what it depends on, and what `more` says.
    void pretendInstalled(const std::map<std::string, std::string>& packages, const std::string& more = {}) {
        std::string status;
        for (const auto& [name, depends] : packages)
            status += paragraph(name, "Depends: " + depends + '\n');
        // This replaces the whole status file but creates none of the packages' files. The map
        // puts the paragraphs in order of name, with `more` after them.
        write("/var/lib/opkg/status", status + more);
    }

    /// Makes a DVB frontend of the device with these ids, as the kernel names it.
    void frontend(const std::string& name, const std::string& ids = "7a10 0b20") {
        // `ids` stays unquoted so that the shell splits it: "7a10 0b20" becomes $1 for the vendor
        // and $2 for the product. The box has to be running, and /sys/class/dvb has to exist.
        sh("cd /sys/class/dvb && mkdir -p " + name + "/device && set -- " + ids + " && echo $1 >" + name +
           "/device/idVendor && echo $2 >" + name + "/device/idProduct");
    }

    /// Boots with these packages installed, and expects YELLOW on the first row to remove `removed`, or nothing.
    void expectRemoval(const std::map<std::string, std::string>& installed, const std::string& removed,
                       const std::string& more = {}) {
        // The status file has to be in place before the boot. As the boot empties /tmp, a log
        // found afterwards belongs to this case and not to the one before.
        pretendInstalled(installed, more);
        boot("tuners");
        press("yellow");
        if (removed.empty()) {
            EXPECT_EQ(text("text"), "Another installed tuner or package needs this driver.");
            EXPECT_FALSE(exists("/tmp/prueba"));
        } else {
            ASSERT_TRUE(exists("/tmp/prueba")) << view().json;
            EXPECT_EQ(read("/tmp/prueba"), "opkg remove --force-depends " + removed + '\n');
            // Else the removal would go on writing the status file that the next case puts in its place.
            until("Finished");
        }
    }

    void installAndRescan(const std::string& packages) {
        sh("opkg update; opkg install " + packages);
        // BLUE switches the view and reads the devices again, so two presses come back to the
        // first view with fresh rows. Installing this way loads no driver, unlike GREEN.
        press("blue blue");
    }
};

TEST_F(Tuners, InstallsAndLoadsADriverThenRestartsTheGui) {
    boot();
    select("DVB-USB Device Manager");
    press("ok");
    EXPECT_THAT(rows("menu"), ElementsAre("7a10:0b20 - Talvoro Stick T2\tTalvoro Stick T2, DVB-T2 tuner\t"
                                          "zel-dvb-module-stick-t2"));
    EXPECT_EQ(text("key_green"), "Install");
    // Nothing is installed yet, so YELLOW has nothing to remove and must neither open a console
    // nor leave the screen.
    press("yellow ok");
    EXPECT_EQ(screen(), "UsbDevices");

    runCommand("green");
    EXPECT_TRUE(exists("/usr/lib/firmware/stick-t2.fw"));
    EXPECT_THAT(rows("menu"), ElementsAre(EndsWith("\tInstalled in adapter: 0")));
    EXPECT_EQ(text("key_green"), "");
    EXPECT_EQ(text("key_yellow"), "Uninstall");

    press("exit");
    EXPECT_EQ(text("text"), "Need restart GUI to apply changes\n Restart now?");
    // OK without moving the selection accepts the restart.
    press("ok");
    EXPECT_EQ(ending(), box::Ending::Restart);
}

// The adapter's number is read from names such as dvb10.frontend0, so it may have more than one
// digit, and malformed names must count as no adapter.
TEST_F(Tuners, ADriverIsLoadedOnAnAdapterOfAnyNumber) {
    boot("tuners");
    sh("mkdir -p /sys/class/dvb");
    // Frontends with other ids take the numbers 0 to 9, so the driver loaded next gets dvb10. They
    // must not be taken for this tuner's own.
    for (int adapter = 0; adapter < 10; ++adapter)
        frontend("dvb" + std::to_string(adapter) + ".frontend0", "0bda 2838");
    runCommand("green");
    EXPECT_THAT(rows("menu"), ElementsAre(EndsWith("\tzel-dvb-module-stick-t2\tInstalled in adapter: 10")));
    EXPECT_EQ(text("key_green"), "");
    EXPECT_EQ(text("key_yellow"), "Uninstall");

    // An empty second value means that the name must not count: a demux, a missing or signed
    // number, trailing characters, or more digits than an integer type holds. "dvb7.frontend12"
    // gives 7, so the frontend's number plays no part.
    for (const auto& [name, adapter] : {std::pair{"dvb7.frontend12", "7"},
                                        {"dvb123.frontend1", "123"},
                                        {"dvb10.demux0", ""},
                                        {"dvb10.frontend", ""},
                                        {"dvb.frontend0", ""},
                                        {"dvb-1.frontend0", ""},
                                        {"dvb+2.frontend0", ""},
                                        {"dvb2.frontend0x", ""},
                                        {"dvb99999999999999999999.frontend0", ""}}) {
        sh("rm -rf /sys/class/dvb/*");
        frontend(name);
        press("blue blue");
        const std::string shown = *adapter ? "\tInstalled in adapter: " + std::string(adapter) : "";
        EXPECT_THAT(rows("menu"), ElementsAre(EndsWith("zel-dvb-module-stick-t2" + shown))) << name;
        // The package stays installed throughout, so a tuner without an adapter offers "Load" and
        // not "Install".
        EXPECT_EQ(text("key_green"), *adapter ? "" : "Load") << name;
    }
}

TEST_F(Tuners, EachTunerOfALoadedDriverGetsAnAdapterOfItsOwn) {
    // One line for each frontend, with its product id. The shell expands * in sorted order, so the
    // text can be compared as a whole.
    const std::string bound = "dvb0.frontend0 0b20\ndvb1.frontend0 0b21\ndvb2.frontend0 0b20\n";
    const auto frontends = [&] {
        return sh("cd /sys/class/dvb && for name in *; do echo $name $(cat $name/device/idProduct); done");
    };
    plug(stick);
    boot("tuners");
    runCommand("green");
    // The satbox driver is installed but not loaded, so its tuner must still be without an adapter
    // after the next boot.
    installAndRescan("zel-dvb-module-satbox");

    // Plugged in before a start, as a receiver's kernel does: another tuner of the loaded driver, and a second one of
    // the same kind, but none whose driver isn't loaded.
    plug(std::string(stick) + satbox +
         "Bus 001 Device 004: ID 7a10:0b21 Mini\nBus 001 Device 005: ID 7a10:0b20 Twin\n");
    boot("tuners");
    EXPECT_EQ(frontends(), bound);
    // The last row shows 0 although its tuner was bound as dvb2: rows find their adapter by ids,
    // and dvb0 is the first with 7a10:0b20. The satbox row ends with its package, so it has none.
    EXPECT_THAT(rows("menu"), ElementsAre(EndsWith("adapter: 0"), EndsWith("\tzel-dvb-module-satbox"),
                                          EndsWith("adapter: 1"), EndsWith("adapter: 0")));

    // Loading the driver again binds a tuner that has lost its adapter.
    sh("rm -r /sys/class/dvb/dvb1.frontend0");
    // The rescan puts the list back into its first view, and two steps down reach the third row,
    // the 0b21 tuner. Its driver is still installed, so GREEN offers to load it.
    press("blue blue down down");
    EXPECT_EQ(text("key_green"), "Load");
    runCommand("green");
    // The lost tuner gets the free number 1 again, and those already bound get no second adapter.
    // The boot below must not add one either.
    EXPECT_EQ(frontends(), bound);
    EXPECT_THAT(rows("menu")[2], EndsWith("adapter: 1"));
    boot("tuners");
    EXPECT_EQ(frontends(), bound);
}

// Both drivers need zel-dvb-core, so removing one may take only its own package and firmware.
// usb-tools stays as well.
TEST_F(Tuners, RemovalKeepsWhatOthersNeedAndAsksForAReboot) {
    plug(std::string(stick) + satbox);
    boot("tuners");
    runCommand("green");
    runCommand("down green");
    EXPECT_THAT(rows("menu").at(1), EndsWith("adapter: 1"));

    runCommand("up yellow");
    EXPECT_EQ(read("/tmp/prueba"), "opkg remove --force-depends zel-dvb-module-stick-t2 firmware-stick-t2\n");
    EXPECT_FALSE(exists("/usr/lib/firmware/stick-t2.fw"));
    EXPECT_TRUE(exists("/usr/lib/modules/dvb-core.ko"));
    EXPECT_THAT(sh("opkg list-installed"), HasSubstr("usb-tools"));

    press("exit");
    EXPECT_EQ(text("text"), "Need reboot to apply changes\n Reboot now?");
    // No key is pressed here: left alone, the question answers itself with a reboot within this
    // time.
    wait(15);
    ASSERT_EQ(ending(), box::Ending::Reboot);
    boot("tuners");
    // The removed driver's tuner has no adapter after the reboot, while the other keeps its
    // number.
    EXPECT_THAT(rows("menu"), ElementsAre(Not(HasSubstr("adapter")), EndsWith("adapter: 1")));
    EXPECT_EQ(text("key_green"), "Install");
}

// Install, remove, install: the removal in the middle would ask for a reboot, but the last action
// was an install, so the question is about restarting the GUI. "down" moves to the answer that
// leaves without doing so.
TEST_F(Tuners, TheLastActionDecidesTheQuestionAndNoLeaves) {
    plug(std::string(stick) + satbox);
    boot("tuners");
    runCommand("green");
    runCommand("yellow");
    runCommand("down green");
    press("exit");
    EXPECT_THAT(text("text"), HasSubstr("restart GUI"));
    press("down ok");
    EXPECT_EQ(screen(), "Home");
}

TEST_F(Tuners, AnUnpluggedDriverIsListedAndRemovedEvenWithoutALog) {
    boot("tuners");
    installAndRescan("zel-dvb-module-satbox");
    EXPECT_THAT(rows("menu"),
                ElementsAre(HasSubstr("Stick T2"), "Driver Installed.\tDevice Not Plug\tzel-dvb-module-satbox"));
    // A folder in the place of the log makes it impossible to write, and the removal has to go
    // through all the same.
    sh("mkdir /tmp/prueba");
    runCommand("down yellow");
    EXPECT_EQ(rows("menu").size(), 1U);
    EXPECT_THAT(sh("opkg list-installed"), Not(HasSubstr("zel-")));
    // No question appears on leaving, since the driver removed had no device plugged in.
    press("exit");
    EXPECT_EQ(screen(), "Home");
}

TEST_F(Tuners, AColumnOfSeveralPackagesIsHandledByEachName) {
    // The spaces around the colon aren't part of the names. GREEN shows "Load" only once both
    // packages are installed; with one of the two it still says "Install".
    write(table, "0x7a10;0xb20;Twin;zel-dvb-module-satbox : zel-dvb-module-stick-t2\n");
    boot("tuners");
    installAndRescan("zel-dvb-module-stick-t2");
    EXPECT_EQ(rows("menu").size(), 1U);
    EXPECT_EQ(text("key_green"), "Install");
    installAndRescan("zel-dvb-module-satbox");
    EXPECT_EQ(text("key_green"), "Load");

    // Records each call instead of loading anything. The two lines expected below show one call
    // for each name, in the column's order and without "zel-dvb-module-".
    replaceProgram("/usr/bin/modprobe", "echo \"$1\" >>/tmp/loaded");
    runCommand("green");
    EXPECT_EQ(read("/tmp/loaded"), "satbox\nstick-t2\n");
    runCommand("yellow");
    // The packages named in the column come first, then what they depend on. The shared
    // zel-dvb-core appears once, and can go because both of its users go too.
    EXPECT_EQ(read("/tmp/prueba"), "opkg remove --force-depends zel-dvb-module-satbox zel-dvb-module-stick-t2 "
                                   "zel-dvb-core firmware-stick-t2\n");
}

TEST_F(Tuners, ADependencyIsRemovedByItsNameUnlessItDrivesAnotherTuner) {
    plug(std::string(stick) + satbox);
    // The version in brackets must not end up in the name passed on: "firmware-x (>= 1.0)" is
    // removed as firmware-x. The satbox driver is also a dependency here, but stays because it
    // drives the other plugged tuner.
    pretendInstalled(
        {{"zel-dvb-module-stick-t2", "firmware-x (>= 1.0), zel-dvb-module-satbox"}, {"zel-dvb-module-satbox", ""}});
    boot("tuners");
    runCommand("yellow");
    EXPECT_EQ(read("/tmp/prueba"), "opkg remove --force-depends zel-dvb-module-stick-t2 firmware-x\n");
}

TEST_F(Tuners, APackageStaysWhileAnotherInstalledTunerNamesOrNeedsIt) {
    struct Case {
        std::string plugged, first, second;
        std::map<std::string, std::string> installed;
        std::string removed; ///< By YELLOW on the first row.
    };
    // The bare names below, such as "core", aren't drivers by their prefix. The cases with nothing
    // plugged use the full names of `core` and `one` instead.
    const std::string both = std::string(stick) + satbox;
    const std::string core = "zel-dvb-module-core";
    const std::string one = "zel-dvb-module-one";
    // In the first case both columns name core and the second tuner is fully installed, so only
    // one goes. Without two, the second tuner isn't installed and keeps nothing: core goes as
    // well. The same packages in another order don't count as another tuner. A chain counts, as
    // two needs lib and lib needs core, but "someone" must not match one. With nothing plugged,
    // removing zel-dvb-module-one leaves blob alone. An empty result means that YELLOW must
    // refuse.
    for (const auto& [plugged, first, second, installed, removed] : std::vector<Case>{
             {both, "core:one", "core:two", {{"core", "firmware-c"}, {"one", ""}, {"two", ""}}, "one"},
             {stick, "core:one", "core:two", {{"core", ""}, {"one", ""}, {"two", ""}}, "one"},
             {both, "core:one", "core:two", {{"core", ""}, {"one", ""}}, "core one"},
             {both, "core:one", "one : core", {{"core", ""}, {"one", ""}}, "core one"},
             {both, "core:one", "core", {{"core", ""}, {"one", ""}}, "one"},
             {both, "core:one", "two", {{"core", "firmware-c"}, {"one", ""}, {"two", "lib"}, {"lib", "core"}}, "one"},
             {both, "one", "two", {{"one", ""}, {"two", "someone"}}, "one"},
             {"", one + ":blob", "two", {{one, ""}, {"blob", ""}}, one},
             {both, "core", "core:two", {{"core", ""}, {"two", ""}}, ""},
             {"", core + ":one", core + ":two", {{core, ""}, {"one", ""}, {"two", ""}}, ""}}) {
        SCOPED_TRACE(first + " beside " + second + " with " + plugged);
        plug(plugged);
        // Both lines are rewritten for each case, with the tuner to remove first, because
        // expectRemoval() presses YELLOW on the first row.
        write(table, "0x7a10;0xb20;First;" + first + "\n0x7a10;0xc40;Second;" + second + '\n');
        expectRemoval(installed, removed);
    }
}

TEST_F(Tuners, APackageStaysWhileAnyOtherInstalledPackageNeedsIt) {
    boot("tuners");
    runCommand("green");
    // No boot or rescan follows, so the removal has to read the status file when YELLOW is
    // pressed. epg belongs to no tuner, yet keeps zel-dvb-core.
    sh("printf 'Package: epg\\nVersion: 1\\nStatus: install ok installed\\nDepends: zel-dvb-core (>= 2)\\n\\n' "
       ">>/var/lib/opkg/status");
    runCommand("yellow");
    EXPECT_EQ(read("/tmp/prueba"), "opkg remove --force-depends zel-dvb-module-stick-t2 firmware-stick-t2\n");
    EXPECT_THAT(sh("opkg list-installed"), HasSubstr("zel-dvb-core"));
    EXPECT_TRUE(exists("/usr/lib/modules/dvb-core.ko"));
    EXPECT_FALSE(exists("/usr/lib/firmware/stick-t2.fw"));

    const std::string driver = "zel-dvb-module-stick-t2";
    // `depends` is what epg needs. Versions with or without a space, lists and alternatives must
    // all come down to plain names, while "zel-dvb-core-extra" is another package and keeps
    // nothing. If epg needs the driver itself, nothing may be removed.
    for (const auto& [depends, removed] : std::vector<std::pair<std::string, std::string>>{
             {"zel-dvb-core", driver + " firmware-stick-t2"},
             {"zel-dvb-core(>=2.1)", driver + " firmware-stick-t2"},
             {"usb-tools, zel-dvb-core (= 2.1) ,firmware-x", driver + " firmware-stick-t2"},
             {"firmware-stick-t2 (>> 0.9)", driver + " zel-dvb-core"},
             {"helper", driver + " firmware-stick-t2"},
             {"other-core | zel-dvb-core (>= 2)", driver + " firmware-stick-t2"},
             {"zel-dvb-core-extra", driver + " zel-dvb-core firmware-stick-t2"},
             {"zel-dvb-module-stick-t2 (>= 2)", ""}}) {
        SCOPED_TRACE(depends);
        std::map<std::string, std::string> installed{{driver, "zel-dvb-core, firmware-stick-t2, usb-tools"},
                                                     {"zel-dvb-core", ""},
                                                     {"firmware-stick-t2", ""},
                                                     {"usb-tools", ""},
                                                     {"epg", depends}};
        // Makes a chain: epg needs helper, and helper needs zel-dvb-core, which therefore stays.
        if (depends == "helper")
            installed["helper"] = "zel-dvb-core";
        expectRemoval(installed, removed);
    }
}

TEST_F(Tuners, APackageStaysWhileAnotherNeedsANameThatItProvides) {
    plug(std::string(stick) + satbox);
    boot("tuners");
    runCommand("green");
    runCommand("down green");
    // The first edit matches only a line that holds nothing but zel-dvb-core, which is satbox's;
    // the stick's driver has more on its line. The second lets zel-dvb-core provide the new name,
    // so satbox now needs it only indirectly.
    sh("sed -i 's/^Depends: zel-dvb-core$/Depends: dvb-core-api/; "
       "/^Package: zel-dvb-core$/a Provides: dvb-core-api' /var/lib/opkg/status");
    // If the edits didn't apply, satbox would still need zel-dvb-core by name, and the test would
    // pass without trying what it is for.
    ASSERT_THAT(sh("opkg status zel-dvb-module-satbox; opkg status zel-dvb-core"),
                testing::AllOf(HasSubstr("Depends: dvb-core-api"), HasSubstr("Provides: dvb-core-api")));
    // runCommand() would close the console, but its closing words are checked here first, as
    // "Finished." excludes errors.
    press("up yellow");
    until("Finished");
    EXPECT_EQ(read("/tmp/prueba"), "opkg remove --force-depends zel-dvb-module-stick-t2 firmware-stick-t2\n");
    EXPECT_THAT(view().json, HasSubstr("Finished."));
    press("ok");
    EXPECT_TRUE(exists("/usr/lib/modules/dvb-core.ko"));
    EXPECT_THAT(sh("opkg list-installed"), HasSubstr("zel-dvb-core"));
}

// A package also stays when an installed one needs it by a provided name or before its own
// installation. A paragraph left by a package that is gone must keep nothing.
TEST_F(Tuners, WhatAnInstalledPackageProvidesOrPreDependsOnStaysAndWhatIsGoneKeepsNothing) {
    const std::string driver = "zel-dvb-module-stick-t2";
    const std::string all = driver + " zel-dvb-core firmware-stick-t2";
    const auto epg = [&](const std::string& fields, const std::string& status = "install ok installed") {
        return paragraph("epg", fields, status);
    };
    const auto core = [&](const std::string& fields) { return paragraph("zel-dvb-core", fields); };
    // The last word of the status decides: "installed" and "unpacked" keep what epg needs, even
    // after "deinstall ok", while "config-files" and "not-installed" don't. In the third case epg
    // needs other-api, the second name that zel-dvb-core provides, so the core stays and the
    // driver and its firmware go. The driver's own Pre-Depends count as dependencies to remove
    // too, ahead of its Depends.
    for (const auto& [more, removed] : std::vector<std::pair<std::string, std::string>>{
             {epg("Pre-Depends: zel-dvb-core (>= 2)\n"), driver + " firmware-stick-t2"},
             {core("Provides: dvb-core-api\n") + epg("Depends: dvb-core-api\n"), driver + " firmware-stick-t2"},
             {core("Provides: dvb-core-api (= 2.1), other-api\n") + epg("Pre-Depends: usb-tools, other-api (>= 1)\n"),
              driver + " firmware-stick-t2"},
             {paragraph("firmware-stick-t2", "Provides: t2-firmware\n") + epg("Depends: t2-firmware\n"),
              driver + " zel-dvb-core"},
             {paragraph("helper", "Provides: helper-api\nPre-Depends: zel-dvb-core\n") + epg("Depends: helper-api\n"),
              driver + " firmware-stick-t2"},
             {paragraph(driver, "Depends: zel-dvb-core, firmware-stick-t2\nProvides: t2-driver\n") +
                  epg("Depends: t2-driver\n"),
              ""},
             {paragraph(driver, "Pre-Depends: zel-dvb-core\nDepends: firmware-stick-t2, zel-dvb-extra\n") +
                  paragraph("zel-dvb-extra", ""),
              driver + " zel-dvb-core firmware-stick-t2 zel-dvb-extra"},
             {epg("Depends: " + driver + '\n', "deinstall ok config-files"), all},
             {epg("Pre-Depends: zel-dvb-core\n", "purge ok config-files"), all},
             {epg("Depends: zel-dvb-core\n", "install user not-installed"), all},
             {paragraph("zel-dvb-module-satbox", "Depends: zel-dvb-core\n", "deinstall ok config-files"), all},
             {epg("Depends: zel-dvb-core\n", "install ok unpacked"), driver + " firmware-stick-t2"},
             {epg("Depends: zel-dvb-core\n", "deinstall ok installed"), driver + " firmware-stick-t2"}}) {
        SCOPED_TRACE(more);
        // A paragraph of `more` takes the place of the package's usual one.
        std::map<std::string, std::string> installed{{driver, "zel-dvb-core, firmware-stick-t2, usb-tools"},
                                                     {"zel-dvb-core", ""},
                                                     {"firmware-stick-t2", ""},
                                                     {"usb-tools", ""}};
        for (const std::string& name : {driver, std::string("zel-dvb-core"), std::string("firmware-stick-t2")}) {
            // The newline makes the whole name match, so that a longer name with the same
            // beginning doesn't count. Without the erasing, the status file would hold two
            // paragraphs for one package.
            if (more.find("Package: " + name + '\n') != std::string::npos)
                installed.erase(name);
        }
        expectRemoval(installed, removed, more);
    }
}

TEST_F(Tuners, NothingIsRemovedWhenThePackageManagerCantTellWhatIsInstalled) {
    boot("tuners");
    runCommand("green");
    // Only a call with "status" as its sole argument fails; others reach the real program, so a
    // removal could still run if the screen went ahead.
    replaceProgram("/usr/bin/opkg", R"([ "$*" != status ] || exit 255; exec /run/box/bin/opkg "$@")");
    press("yellow");
    EXPECT_EQ(text("text"), "The package manager can't tell what else needs this driver.");
    EXPECT_FALSE(exists("/tmp/prueba"));
    press("ok");
    EXPECT_THAT(rows("menu"), ElementsAre(EndsWith("adapter: 0")));
}

TEST_F(Tuners, AFailureOfAnyPackageInAColumnIsReportedButThatOfAFirmwaresModule) {
    struct Case {
        std::string column;
        std::vector<std::pair<std::string, std::string>> failures; ///< A step that fails, and how the console ends.
    };
    for (const char* program : {"/usr/bin/opkg", "/usr/bin/modprobe"})
        replaceProgram(program, R"(step="${0##*/} $*"; echo "$step"; ! grep -qxF "$step" /etc/failing)");
    // A failed install counts for any name, a failed update for none. A failed modprobe counts for
    // names with "zel-dvb-module-"; in a column without them, for the last that isn't firmware, so
    // helper is forgiven but plain isn't. Firmware that stands alone has nothing beside it to
    // excuse its failure.
    for (const auto& [column, failures] : std::vector<Case>{
             {"firmware-x:zel-dvb-module-a:zel-dvb-module-b",
              {{"opkg install firmware-x", "Finished with errors."},
               {"opkg install zel-dvb-module-b", "Finished with errors."},
               {"modprobe a", "Finished with errors."},
               {"modprobe firmware-x", "Finished."},
               {"opkg update", "Finished."}}},
             {"zel-dvb-module-a:firmware-x:usb-tools",
              {{"modprobe firmware-x", "Finished."},
               {"modprobe usb-tools", "Finished."},
               {"opkg install usb-tools", "Finished with errors."},
               {"modprobe a", "Finished with errors."}}},
             {"plain:firmware-x", {{"modprobe firmware-x", "Finished."}, {"modprobe plain", "Finished with errors."}}},
             {"helper:plain", {{"modprobe helper", "Finished."}, {"modprobe plain", "Finished with errors."}}},
             {"firmware-x", {{"modprobe firmware-x", "Finished with errors."}}}}) {
        write(table, "0x7a10;0xb20;Several;" + column + '\n');
        boot("tuners");
        // Without a colon, rfind() gives npos, and adding 1 wraps to 0, so the whole column is the
        // last name.
        const std::string last = column.substr(column.rfind(':') + 1);
        for (const auto& [failing, ending] : failures) {
            SCOPED_TRACE(column + " with " + failing);
            write("/etc/failing", failing + '\n');
            press("green");
            until("Finished");
            EXPECT_THAT(view().json, HasSubstr(ending));
            // The last module is still tried after an earlier step has failed, so one failure must
            // not stop the rest.
            EXPECT_THAT(text("text"), EndsWith("modprobe " + common::replaceAll(last, "zel-dvb-module-", "") + '\n'));
            press("ok");
        }
    }
}

TEST_F(Tuners, ADriverWhoseFirmwareStandsLastInstallsAndLoadsWithoutErrors) {
    write(table, "0x7a10;0xb20;Stick;zel-dvb-module-stick-t2:firmware-stick-t2\n");
    boot("tuners");
    press("green");
    until("Finished");
    // The words after the full stop rule out "Finished with errors.", which until() would accept
    // as well.
    EXPECT_THAT(view().json, HasSubstr("Finished. Press OK"));
    press("ok");
    EXPECT_TRUE(exists("/usr/lib/firmware/stick-t2.fw"));
    EXPECT_THAT(rows("menu"), ElementsAre(EndsWith("\tInstalled in adapter: 0")));

    // With its frontend gone, the installed driver offers "Load", which takes the path without an
    // install and must forgive the firmware's modprobe as well.
    sh("rm -r /sys/class/dvb/dvb0.frontend0");
    press("blue blue");
    EXPECT_EQ(text("key_green"), "Load");
    press("green");
    until("Finished");
    EXPECT_THAT(view().json, HasSubstr("Finished. Press OK"));
    press("ok");
    EXPECT_THAT(rows("menu"), ElementsAre(EndsWith("\tInstalled in adapter: 0")));
}

TEST_F(Tuners, OnlyADriverWhoseStatusSaysInstalledCanBeLoaded) {
    for (const auto& [status, green] : {std::pair{"install ok installed", "Load"},
                                        {"install user not-installed", "Install"},
                                        {"deinstall ok config-files", "Install"}}) {
        write("/var/lib/opkg/status", paragraph("zel-dvb-module-stick-t2", "", status));
        boot("tuners");
        EXPECT_EQ(text("key_green"), green) << status;
        // Only the status that allows loading also allows uninstalling, so YELLOW is labelled
        // exactly when GREEN says "Load".
        EXPECT_EQ(text("key_yellow"), *green == 'L' ? "Uninstall" : "") << status;
    }
}

TEST_F(Tuners, NamesFromTheTableReachTheProgramsAsTheyAre) {
    // The quote and the $(...) would end a quoted string or run a command if a shell read the
    // name. Each name has to arrive as one unchanged argument.
    write(table, "0x7a10;0xb20;Odd;enigma2-plugin-drivers-dvb-usb-rtl2832:a'$(reboot)\n");
    replaceProgram("/usr/bin/modprobe", "echo \"$1\" >>/tmp/loaded; exit 1");
    boot("tuners");
    press("green");
    until("Finished with errors.");
    // The first name shows that some packages load a module of another name. The second is tried
    // although the first call failed.
    EXPECT_EQ(read("/tmp/loaded"), "dvb-usb-rtl28xxu\na'$(reboot)\n");
    press("ok");
    EXPECT_EQ(text("key_green"), "Install");

    pretendInstalled({{"enigma2-plugin-drivers-dvb-usb-rtl2832", "firmware-b c;*"}, {"a'$(reboot)", ""}});
    // Brackets around each argument show where one ends: a split dependency would appear as
    // [firmware-b][c;*]. The call then goes on to the real program.
    replaceProgram("/usr/bin/opkg", R"([ "$1" != remove ] || printf '[%s]' "$@" >/tmp/removed
                                       exec /run/box/bin/opkg "$@")");
    press("blue blue");
    runCommand("yellow");
    EXPECT_EQ(read("/tmp/removed"),
              "[remove][--force-depends][enigma2-plugin-drivers-dvb-usb-rtl2832][a'$(reboot)][firmware-b c;*]");
}

TEST_F(Tuners, MatchesIdsInAnyCaseAndSkipsBrokenLines) {
    // An empty line and one with too few fields come before the good one, which has ids in
    // capitals, a field too many and a carriage return. None of that may show in the row.
    write(table, "\n0x7a10;0xb20\n0x7A10;0xB20;Upper case;driver;more\r\n");
    plug(std::string("rubbish\nBus 001 Device 001: ID 0000:0000\nBus 001 Device 009: ID 1234:abcd Mouse\n") + stick);
    boot("tuners");
    EXPECT_THAT(rows("menu"), ElementsAre("7a10:0b20 - Stick\tUpper case\tdriver"));
    press("blue");
    // The line with 0000:0000 and no name is left out even here, while the mouse is listed under
    // its own name because the table doesn't know it.
    EXPECT_THAT(rows("menu"), ElementsAre("1234:abcd - Mouse\tMouse\tDevice not in dictionary", HasSubstr("Stick")));
    EXPECT_EQ(text("key_blue"), "View Supported");
    EXPECT_EQ(text("key_green"), "");

    // With mode 0 the box's user can't read the table, so no device is supported. The keys are
    // pressed on an empty list, which must do nothing.
    write(table, "0x7a10;0xb20;Unreadable;driver\n", 0);
    boot("tuners");
    press("green yellow");
    EXPECT_THAT(rows("menu"), ElementsAre());
}

TEST_F(Tuners, ATableLineThatNamesNoPackageIsNoDriver) {
    plug(stick);
    // All four split into no name at all, so the device counts as unknown although its ids are in
    // the table.
    for (const std::string driver : {"", "  ", ":", " : :"}) {
        write(table, "0x7a10;0xb20;Nameless;" + driver + "\n");
        boot("tuners");
        EXPECT_THAT(rows("menu"), ElementsAre()) << '"' << driver << '"';
        press("blue");
        EXPECT_THAT(rows("menu"), ElementsAre(EndsWith("\tDevice not in dictionary"))) << '"' << driver << '"';
        EXPECT_EQ(text("key_green"), "");
        press("green yellow");
        EXPECT_EQ(screen(), "UsbDevices");
        // An adapter with the device's ids doesn't make it supported either. BLUE goes back to the
        // first view, which has to stay empty.
        frontend("dvb0.frontend0");
        press("blue");
        EXPECT_THAT(rows("menu"), ElementsAre()) << '"' << driver << '"';
        sh("rm -r /sys/class/dvb/dvb0.frontend0");
    }

    // A nameless line must not hide a later one with the same ids.
    write(table, "0x7a10;0xb20;Nameless; : \n0x7a10;0xb20;Named;zel-dvb-module-stick-t2\n");
    boot("tuners");
    EXPECT_THAT(rows("menu"), ElementsAre("7a10:0b20 - Stick\tNamed\tzel-dvb-module-stick-t2"));
    EXPECT_EQ(text("key_green"), "Install");
}

TEST_F(Tuners, TheRedLabelFollowsTheMarkerFile) {
    boot("tuners");
    press("red");
    EXPECT_TRUE(exists(marker));
    EXPECT_EQ(text("key_red"), "AutoIns: Off");
    press("red");
    EXPECT_FALSE(exists(marker));
    EXPECT_EQ(text("key_red"), "AutoIns: On");

    // The marker can't be made in a folder without write permission, so the label has to stay as
    // it was: it shows the file's state and not the key press.
    sh("chmod 555 /etc");
    press("red");
    EXPECT_EQ(text("key_red"), "AutoIns: On");
}

TEST_F(Tuners, SpeaksTheGuisLanguage) {
    // The language is passed on by the boot, so it has to be set before that. A key without a
    // function keeps its empty label.
    options.language = "es_ES";
    boot("tuners");
    EXPECT_EQ(view().title, "Dispositivos DVB-USB Talvoro");
    EXPECT_EQ(text("key_green"), "Instalar");
    EXPECT_EQ(text("key_yellow"), "");
}

} // namespace
