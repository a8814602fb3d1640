#include "updater_scenario.h"

using namespace testing;

namespace {

class UpdaterNavigation : public UpdaterScenario {
protected:
    std::string source() { return rows("config").at(0).substr(std::string("Source->\t").size()); }

    std::string helpText() {
        press("blue");
        std::string shown = text("ayuda");
        press("down exit");
        return shown;
    }

    const std::string pluginFolder = "/usr/lib/enigma2/python/Plugins/Extensions/zelNewFirms/";
};

TEST_F(UpdaterNavigation, TheFirstPageOffersEverySourceAndForgetsTheChoice) {
    options.smallDevices["/media/hdd"] = 6ULL << 40;
    boot("updater");
    EXPECT_THAT(text("texto"),
                EndsWith(" free\nBackup Disk: /media/hdd/ -> 6144.00 Gb free\nPress yellow button to try device"));
    press("right");
    EXPECT_EQ(source(), "Flash Online");
    press("right");
    EXPECT_EQ(source(), "Enter the new firm in usb stick update/demobox");

    press("green");
    EXPECT_EQ(rows("config").size(), 5);
    EXPECT_TRUE(view().visible("txt2b"));
    press("red");
    EXPECT_THAT(source(), StartsWith("ZIP: "));
    EXPECT_TRUE(view().visible("txt2") && !view().visible("txt2b"));

    remove(zip);
    press("ok");
    EXPECT_EQ(source(), "Flash Online");
    remove(flashOnline);
    write("/usr/bin/Talvoro.info", "[120]Service model\n");
    press("ok");
    EXPECT_EQ(source(), "Manual install");
    write("/usr/bin/Talvoro.info", "No number\n");
    press("ok");
    EXPECT_EQ(source(), "Follow the manufacturer's instructions for your receiver");
}

TEST_F(UpdaterNavigation, WithoutADeviceThereIsNoWayOn) {
    remove("/media/hdd");
    remove("/media/usb");
    boot("updater");
    press("yellow");
    EXPECT_THAT(text("texto"), EndsWith("is necessary to use this tool"));
    EXPECT_FALSE(view().visible("key_green") || view().visible("key_yellow"));
    press("green");
    EXPECT_EQ(screen(), "Home");
}

TEST_F(UpdaterNavigation, TheChooserAnswersWithTheRowsOwnMountFolder) {
    write("/media/sd - card/film", "");
    boot("updater");
    press("yellow");
    EXPECT_THAT(rows("deviceList"),
                ElementsAre(EndsWith(" - /media/hdd/"), EndsWith(" - /media/sd - card/"), EndsWith(" - /media/usb/")));
    press("green");
    EXPECT_EQ(screen(), "HddSetup");
    remove("/usr/lib/enigma2/python/Plugins/SystemPlugins/DeviceManager/HddSetup.pyc");
    press("exit green");
    EXPECT_EQ(text("key_green"), " ");
    press("down ok");
    EXPECT_THAT(text("texto"), HasSubstr("Backup Disk: /media/sd - card/ -> "));
    EXPECT_TRUE(exists("/media/sd - card/backup"));

    press("yellow red");
    EXPECT_THAT(text("texto"), HasSubstr("Backup Disk: Press yellow button to try device"));
    press("green");
    EXPECT_EQ(screen(), "Home");
}

TEST_F(UpdaterNavigation, TheHelpFallsBackFromLanguageToLanguage) {
    options.language = "es_ES";
    boot("updater");
    EXPECT_THAT(helpText(), AllOf(HasSubstr("QUÉ NECESITA"), HasSubstr("/media/hdd | /media/mmcblk0p1"),
                                  HasSubstr(": Apague el receptor y mantenga pulsado [POWER] mientras")));
    remove(pluginFolder + "info_es.info");
    EXPECT_THAT(helpText(), HasSubstr("WHAT YOU NEED"));
    remove(pluginFolder + "info_en.info");
    write("/usr/bin/Talvoro.info", "[999]Unknown\n");
    press("ok");
    EXPECT_EQ(helpText(), "(Siga las instrucciones del fabricante de su receptor)");
}

TEST_F(UpdaterNavigation, EveryThirdTextKeyOpensTheRestoreWizard) {
    boot("updater");
    press("text green text");
    EXPECT_EQ(screen(), "zelNewFirms");
    press("text");
    EXPECT_EQ(screen(), "FirstUpdate");
}

} // namespace
