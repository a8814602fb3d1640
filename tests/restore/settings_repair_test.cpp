/*
 * Pins down, as exact text in and out, how a receiver's settings are rewritten for a new image:
 * which skin lines stay, which are commented out, and how the language and first-run lines change.
 * Settings pass as strings, but skins are looked up on disk, so the tests first write files below
 * /usr/share/enigma2/. Those files outlast each test, hence the different folder names.
 */
#include "restore/settings_repair.h"

#include "common/files.h"

#include <filesystem>
#include <gmock/gmock.h>

namespace newfirms {
namespace {

void putSkinFile(const std::string& name, const std::string& content = {}) {
    const std::filesystem::path path = "/usr/share/enigma2/" + name;
    create_directories(path.parent_path());
    ASSERT_TRUE(common::writeFile(path, content));
}

// The skin.info counts without regard to case and despite a byte that isn't UTF-8. Bare lacks that
// file, and Gone has it but no skin.xml.
TEST(SettingsRepair, KeepsTheOldSkinOnlyWhenWantedPresentAndMadeForThisImage) {
    putSkinFile("Ours/skin.xml");
    putSkinFile("Ours/skin.info", "\xa9 for TALVORO");
    putSkinFile("Foreign/skin.xml");
    putSkinFile("Foreign/skin.info", "for any image");
    putSkinFile("Bare/skin.xml");
    putSkinFile("Gone/skin.info", "talvoro");

    struct Case {
        std::string skin;
        std::string choice;
        bool kept;
    };
    // What follows a second "=" in the skin's line plays no part in finding the file, and a
    // carriage return after the choice does no harm, but a space before it does.
    for (const auto& [skin, choice, kept] : std::vector<Case>{{"Ours/skin.xml", "=False", true},
                                                              {"Ours/skin.xml=x", "=false\r", true},
                                                              {"Ours/skin.xml", "=true", false},
                                                              {"Ours/skin.xml", "= false", false},
                                                              {"Ours/skin.xml", "", false},
                                                              {"Foreign/skin.xml", "=false", false},
                                                              {"Bare/skin.xml", "=false", false},
                                                              {"Gone/skin.xml", "=false", false}}) {
        const std::string choiceLine = "config.misc.zelnewfirms_skin_default" + choice + '\n';
        // A kept skin's line stays as it was; a refused one is renamed and bears two comment
        // marks. The choice line is commented out either way.
        const std::string key = kept ? "config.skin.primary_skin=" : "# # config.skin.old_primary_skin=";
        EXPECT_EQ(repairedSettings("config.skin.primary_skin=" + skin + '\n' + choiceLine, "de_DE"),
                  key + skin + "\n# " + choiceLine + "config.osd.language=de_DE");
    }
}

// A missing language line is added at the end, without a line feed of its own. A commented one
// doesn't count, of two the last is changed, and carriage returns and odd bytes elsewhere survive.
TEST(SettingsRepair, MendsTheDisplaySkinAndTheLanguage) {
    putSkinFile("display/there.xml");
    for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
             {"", "config.osd.language=de_DE"},
             {"a=1", "a=1\nconfig.osd.language=de_DE"},
             {"config.osd.language=es_ES\r\na=\xff\n", "config.osd.language=de_DE\r\na=\xff\n"},
             {"#config.osd.language=es_ES\n", "#config.osd.language=es_ES\nconfig.osd.language=de_DE"},
             {"config.osd.language=it_IT\nconfig.osd.language=es_ES",
              "config.osd.language=it_IT\nconfig.osd.language=de_DE"},
             {"config.skin.display_skin=there.xml\n", "config.skin.display_skin=there.xml\nconfig.osd.language=de_DE"},
             {"config.skin.display_skin=gone.xml\n",
              "# config.skin.old_display_skin=gone.xml\nconfig.osd.language=de_DE"},
             {"config.skin.old_primary_skin=x\n", "# config.skin.old_primary_skin=x\nconfig.osd.language=de_DE"}})
        EXPECT_EQ(repairedSettings(before, "de_DE"), after);
}

TEST(SettingsRepair, FailsOnSkinInformationThatCannotBeRead) {
    // Putting a file below skin.info makes it a folder, which exists but can't be read as a file.
    putSkinFile("Odd/skin.info/file");
    EXPECT_EQ(repairedSettings("config.skin.primary_skin=Odd/skin.xml\n", "de_DE"), std::nullopt);
}

// A missing line is added for false but not for true, and "True" with a capital is left alone.
TEST(SettingsRepair, RecordsWhetherTheWizardsRun) {
    const std::string on = "config.misc.firstrun=true\n";
    const std::string off = "config.misc.firstrun=false\n";
    EXPECT_EQ(withFirstRun(on + "a=1", false), off + "a=1");
    EXPECT_EQ(withFirstRun(off, false), off);
    EXPECT_EQ(withFirstRun(off, true), on);
    EXPECT_EQ(withFirstRun("a=1", true), "a=1");
    EXPECT_EQ(withFirstRun("#" + off, false), "#" + off + off);
    EXPECT_EQ(withFirstRun("config.misc.firstrun=True\n", false), "config.misc.firstrun=True\n");
}

// The word may stand in the key or the value, in any case. Keys one level deeper, lines without
// "=" and comments are passed over.
TEST(SettingsRepair, PicksThePluginsSkinSettings) {
    EXPECT_THAT(
        pluginSkinSettings(" config.plugins.a.Skin\t=  blue \r\n"
                           "#config.plugins.b.skin=x\n"
                           "config.plugins.c.0.skin=x\n"
                           "config.plugins.d.skin\n"
                           "config.plugins.e.colour=red\n"
                           "config.skin.f=x\n"
                           "config.plugins.g.look=SKIN=2"),
        testing::ElementsAre(Setting{"config.plugins.a.Skin", "blue"}, Setting{"config.plugins.g.look", "SKIN=2"}));
}

} // namespace
} // namespace newfirms
