#include "catalogue.h"
#include "common/files.h"

using namespace testing;

namespace {

using Browsing = Catalogue;

TEST_F(Browsing, HomeListsTheNewestEntriesAndPagesThroughThem) {
    open();
    EXPECT_EQ(view().title, "Talvoro Downloads :: Demo receiver");
    EXPECT_EQ(text("modo"), "  Home :: Recent Downloads");
    ASSERT_EQ(rows("listaA").size(), 27U);
    EXPECT_EQ(rows("listaA")[0], "<Categories>");
    EXPECT_EQ(rows("listaA")[1], "<Enigma2 downloads>");
    EXPECT_EQ(rows("listaA")[2], "Aurora HD | Skins\t14/March/2025\t1.284");
    EXPECT_EQ(text("key_help"), "Press [OK] to obtain the list of categories");
    EXPECT_FALSE(view().visible("key_ok"));

    press("down down");
    EXPECT_THAT(text("key_help"), ContainsRegex("^Size of file: [0-9.]+ Kb \\| Number of Downloads: 15\\.230 \\| "
                                                "1\\.284 likes\nSelect entry and press \\[OK\\] for install\\.$"));
    EXPECT_EQ(text("key_ok"), "View Details/Install");
    EXPECT_FALSE(view().visible("key_yellow"));

    for (const auto& [keys, row] :
         {std::pair{"right", 11}, {"right", 20}, {"left left", 2}, {"up up up", 26}, {"down", 0}}) {
        press(keys);
        EXPECT_EQ(selected(), row) << keys;
    }
    EXPECT_TRUE(view().visible("barrapix_abj"));
    press("3");
    EXPECT_FALSE(view().visible("barrapix_abj")) << "The categories fit on one page";
}

TEST_F(Browsing, EachLevelShowsItsOwnRowsOnTheWayDownAndBackAndAfterAReload) {
    struct Level {
        std::string folder, title, row;
    };
    const std::vector<Level> way{
        {"<Categories>", " Categories :: 7 Folder(s)", "Skins"},
        {"Channel lists", " Categories >> Channel lists :: 2 Folder(s)", "Terrestrial"},
        {"Satellite", " Categories >> Channel lists >> Satellite :: 1 Folder(s) :: 1 File(s) | by Latest Downloads",
         "Free channels"},
        {"Europe", " Categories >> Channel lists >> Satellite >> Europe :: 2 Folder(s)", "Península Ibérica"},
        {"Península",
         " Categories >> Channel lists >> Satellite >> Europe >> Península Ibérica :: 2 File(s) | by Latest Downloads",
         "España y Portugal"}};
    const auto expectAt = [&](const Level& level) {
        EXPECT_EQ(text("modo"), level.title);
        EXPECT_THAT(names(), Contains(level.row)) << level.title;
    };
    open();
    for (const bool reload : {false, true}) {
        press("2");
        for (const Level& level : way) {
            enter(level.folder);
            expectAt(level);
        }
        for (auto level = way.rbegin() + 1; level != way.rend(); ++level) {
            enter("<Back>");
            if (reload)
                press("yellow");
            expectAt(*level);
        }
    }
    EXPECT_THAT(names(), ElementsAre("<Home>", "Boot pictures", "Channel lists", "Picons", "Plugins", "Settings",
                                     "Skins", "Spinners"));
}

TEST_F(Browsing, HomeTheCategoriesAndOneStepBackComeFromTheCachesUntilTheScreenCloses) {
    open();
    server.forgetRequests();
    press("3");
    enter("Plugins");
    enter("Utilities");
    enter("<Back>");
    EXPECT_THAT(names(), ElementsAre("<Home>", "<Back>", "Radio and music", "Utilities", "Sticky notes"));
    enter("<Back>");
    enter("<Home>");
    EXPECT_THAT(server.requests(), ElementsAre(HasSubstr("&categoria=2&"), HasSubstr("&categoria=21&")));

    press("exit");
    EXPECT_EQ(text("text"), "Do you want to exit?");
    press("exit");
    EXPECT_EQ(screen(), "descargasMRV");
    press("exit ok");
    ASSERT_EQ(screen(), "Home");
    server.addEntry({.name = {"Just arrived"}, .file = "new.tar"}, "");
    enter("Talvoro Downloads");
    EXPECT_THAT(names(), Contains("Just arrived | Plugins"));
}

TEST_F(Browsing, ASortOrderAppliesToThePlaceShownAndToTheOneAbove) {
    server.addEntry({.name = {"Zebra"}, .file = "zebra.ipk"}, "");
    open();
    press("menu 7");
    EXPECT_EQ(text("modo"), "  Home :: Top Downloads");
    EXPECT_THAT(names()[2], StartsWith("España y Portugal"));

    press("menu 5 3");
    enter("Plugins");
    EXPECT_EQ(names().back(), "Sticky notes");
    enter("Utilities");
    press("menu 8");
    EXPECT_THAT(names(), ElementsAre("<Home>", "<Back>", "Kitchen timer", "Weather forecast"));
    enter("<Back>");
    EXPECT_EQ(names().back(), "Zebra");
    press("menu 6");
    EXPECT_EQ(text("modo"), " Categories >> Plugins :: 2 Folder(s) :: 2 File(s) | by Top Rated");
    EXPECT_THAT(server.requests().back(), HasSubstr("&categoria=2&idioma=en&ordenar=likes&"));

    press("menu 8 2 menu");
    EXPECT_THAT(server.requests().back(), Not(HasSubstr("ordenar")));
    EXPECT_THAT(rows("list"), Contains(HasSubstr("Show on home Latest Downloads(*)")));
}

TEST_F(Browsing, TheOptionsMenuOffersWhatFitsThePlaceAndTheRow) {
    const auto menu = [&] {
        press("menu");
        EXPECT_EQ(view().title, "Talvoro Downloads Options");
        std::string labels;
        for (const std::string& row : rows("list"))
            labels += row + '\n';
        press("exit");
        return labels;
    };
    open();
    EXPECT_THAT(menu(), AllOf(HasSubstr("Show on home Top Rated"), Not(HasSubstr("Name of")), Not(HasSubstr("Like"))));
    press("menu 3");
    EXPECT_THAT(menu(), AllOf(HasSubstr("Go to Home"), Not(HasSubstr("Top Rated"))));
    enter("Skins");
    select("Aurora");
    EXPECT_THAT(menu(), AllOf(HasSubstr("Order by Latest Downloads(*)"), HasSubstr("Order by Name of download "),
                              HasSubstr("Like -> Aurora HD")));

    for (const auto& [key, opened] :
         {std::pair{"0", "mrvVirtualKeyboard"}, {"1", "HelpMenu"}, {"green", "MessageBox"}, {"blue", "InfoArchivo2"}}) {
        press(std::string("menu ") + key);
        EXPECT_EQ(screen(), opened);
        press("exit");
    }
    press("menu");
    enter("Enigma2 downloads");
    EXPECT_EQ(text("modo"), " Enigma2 downloads :: 2 Folder(s)");
}

TEST_F(Browsing, TheHelpListsEveryKey) {
    open();
    press("1");
    EXPECT_THAT(rows("list"), AllOf(SizeIs(14), Contains(HasSubstr("Reload screen")),
                                    Contains(HasSubstr("View Details/Install | Open category"))));
}

TEST_F(Browsing, ASearchFindsEntriesAndFolders) {
    open();
    search("ñá");
    EXPECT_EQ(text("text"), "The search term must be at least 3 characters!");
    wait(9);
    press("0");
    EXPECT_THAT(text("text"), HasSubstr("ñá"));
    type("a&b #ñ");
    EXPECT_EQ(text("text"), "No matches found for:\n[a&b #ñ]");
    EXPECT_THAT(server.requests().back(), HasSubstr("&buscar=a%26b%20%23%C3%B1&idioma"));
    press("ok");
    EXPECT_THAT(names(), ElementsAre("<Home>"));

    search("radio");
    press("yellow");
    EXPECT_EQ(text("modo"), " Search of [radio] :: 1 Folder(s) :: 1 File(s) | by Latest Downloads");
    EXPECT_THAT(names(), ElementsAre("<Home>", "Radio and music", "Café Radio | Radio and music"));
    enter("Radio and music");
    EXPECT_THAT(text("modo"), StartsWith(" Categories >> Radio and music :: 2 File(s)"));
    enter("<Back>");
    EXPECT_THAT(names(), Contains("Spinners"));
}

TEST_F(Browsing, ASearchSaysWhenItHasReachedTheServersLimit) {
    for (int i = 0; i < 59; ++i)
        server.addEntry({.name = {"Copy"}, .file = "copy.ipk"}, "");
    open();
    search("copy");
    EXPECT_EQ(screen(), "descargasMRV");
    server.addEntry({.name = {"Copy"}, .file = "copy.ipk"}, "");
    press("yellow");
    EXPECT_THAT(text("text"), AllOf(StartsWith("Found more than 60 matches."), EndsWith("than:\n[copy]")));
}

TEST_F(Browsing, TheGuisOwnToolsOpenOrAreReportedMissing) {
    open();
    enter("<Enigma2 downloads>");
    for (const auto& [row, tool] : {std::pair{"Enigma2 Downloads (Plugins/Extensions/Skins)", "PluginDownloadBrowser"},
                                    {"Enigma2 Manage Plugins/Extensions", "PluginManager"}}) {
        enter(row);
        EXPECT_EQ(screen(), tool);
        press("exit");
    }
    remove("/usr/lib/enigma2/python/Plugins/SystemPlugins/SoftwareManager/plugin.pyc");
    press("ok");
    EXPECT_EQ(text("text"), "Unable to find Enigma2 software manager!!!");
}

TEST_F(Browsing, UnseenNewsOpenOnceAndTheBlueKeyShowsThemAgain) {
    write("/etc/updates.txt", "01-03-2025 00:00:00");
    open();
    ASSERT_EQ(screen(), "InfoArchivo2");
    EXPECT_EQ(text("modo"), "       Talvoro News");
    EXPECT_THAT(text("respuesta"), AllOf(HasSubstr("Aurora HD 2.1"), HasSubstr("Andalucía and Aragón")));
    EXPECT_EQ(read("/etc/updates.txt"), "14-03-2025 18:30:00");
    press("yellow menu 1");
    EXPECT_EQ(screen(), "InfoArchivo2");

    open();
    EXPECT_EQ(screen(), "descargasMRV");
    for (const char* key : {"ok", "exit", "red", "green", "info"}) {
        press("blue");
        EXPECT_EQ(screen(), "InfoArchivo2");
        press(key);
        EXPECT_EQ(screen(), "descargasMRV") << key;
    }
}

TEST_F(Browsing, RecentDatesAreNamedAlsoAcrossTheEndOfAMonth) {
    std::string files;
    for (const std::string date : {"01-03-2024", "29-02-2024", "28-02-2024", "01-03-2023", "31/12/2023"})
        files += ".carpeta:|:A:|:.fecha:|:" + date + ":|:\n";
    serveListing("", files);
    server.setNews({});
    options.date = 1709294400; // Noon on the first of March 2024.
    open();
    EXPECT_THAT(rows("listaA"),
                ElementsAre(_, _, EndsWith("\tToday Friday, 01/March"), EndsWith("\tYesterday Thursday, 29/February"),
                            EndsWith("\tWednesday, 28/February"), EndsWith("\t01/March/2023"),
                            EndsWith("\t31/12/2023")));
}

TEST_F(Browsing, ItSpeaksSpanishAndFitsTheLargePicture) {
    options = {.language = "es_ES", .server = server.address()};
    open();
    press("right");
    EXPECT_EQ(selected(), 9);
    EXPECT_EQ(text("modo"), "  Inicio :: Descargas recientes");
    EXPECT_EQ(rows("listaA")[3], "Previsión del tiempo | Utilidades\t14/marzo/2025\t152");
    EXPECT_THAT(server.requests(), Each(Not(HasSubstr("idioma"))));
    search("océano");
    EXPECT_THAT(text("modo"), StartsWith(" Búsqueda de [océano] :: 1 Archivo(s)"));
}

TEST_F(Browsing, AMissingBoxInformationFileIsMadeAnew) {
    remove("/usr/bin/Talvoro.info");
    open();
    EXPECT_TRUE(exists("/usr/bin/Talvoro.info"));
    EXPECT_THAT(view().title, Not(HasSubstr("Generic receptor")));
}

TEST_F(Browsing, TheSkinListIsRefreshedOnlyOnceTheConverterIsGone) {
    const std::string list = plugins + "morvoMenu/skin_list.conf";
    open();
    sh("printf 'config.plugins.lorbmaster.%s=true\\n' enable ready >>/etc/enigma2/settings");
    write(plugins + "lorbConverter/plugin.py", "");
    open();
    EXPECT_THAT(server.requests("skin_list"), IsEmpty());
    remove(plugins + "lorbConverter/plugin.py");
    open();
    EXPECT_EQ(read(list), server.usualReply("screenshd/skin_list.conf").body);
}

TEST_F(Browsing, OnlyAChangedSkinListLeavesACopyAndTheNewestThreeStay) {
    const std::string suite = plugins + "morvoMenu/";
    const std::string path = "screenshd/skin_list.conf";
    // What each copy holds, in the order of their names.
    const auto copies = [&] {
        std::vector<std::string> held;
        for (const std::string& name : common::listFolder(outside(suite)))
            if (name.starts_with("skin_list.back."))
                held.push_back(read(suite + name));
        return held;
    };
    open();
    sh("printf 'config.plugins.lorbmaster.%s=true\\n' enable ready >>/etc/enigma2/settings");
    write(suite + "skin_list.back.mine", "mine");
    write(suite + "skin_list.back.-1", "minus");
    const std::string image = read(suite + "skin_list.conf");
    for (int opening = 0; opening < 6; ++opening)
        open();
    ASSERT_THAT(server.requests("skin_list"), SizeIs(6));
    EXPECT_THAT(copies(), ElementsAre("minus", image, "mine"));

    std::vector<std::string> lists{server.usualReply(path).body};
    for (const std::time_t date : {1800000000, 1800000100, 1800000200, 1800000300, 1000000000}) {
        lists.push_back("list " + std::to_string(date) + "\n#end\n");
        server.setReply(path, {200, lists.back()});
        options.date = date;
        open();
        open();
        EXPECT_EQ(read(suite + "skin_list.conf"), lists.back());
    }
    // The one made after the clock went back stays too, and names that hold no time are no copies of ours.
    EXPECT_THAT(copies(), ElementsAre("minus", lists[4], lists[2], lists[3], "mine"));
}

} // namespace
