#include "catalogue/client.h"
#include "catalogue/listing.h"
#include "common/files.h"
#include "common/text.h"
#include "news/query.h"
#include "served.h"
#include "uncalled.h"

#include <sys/stat.h>

using namespace descargas;
using namespace testing;

namespace {

using Client = Served;

TEST(Reply, OnlyOneMarkedAsASuccessIsAccepted) {
    EXPECT_EQ(acceptReply("\x80 \xf1\x9f\n[*ok*]\n"), "€ ñŸ\n");
    EXPECT_EQ(acceptReply("\n[*ok*]"), "");
    EXPECT_EQ(acceptReply("text[*ok*]"), "text[*ok*]");
    EXPECT_EQ(acceptReply("a\n[*ok*]\n[*ok*]b\n\n[*ok*]"), "ab\n");
    EXPECT_EQ(acceptReply("\xf1\n[*ok*]", 9), "ñ");
    EXPECT_FALSE(acceptReply("\xf1\n[*ok*]", 8)) << "Nine bytes in UTF-8";
    for (const std::string body : {"[*error*]", "\x81", "\x8d", "\x8f", "\x90", "\x9d"})
        EXPECT_FALSE(acceptReply(body + "\n[*ok*]")) << body;
    EXPECT_FALSE(acceptReply("text"));
}

TEST(Reply, AListingIsReadWhateverItsLinesLack) {
    const ListingReply listing =
        parseListing(".categorias:|:\n.numero:|:12:|:.id:|:5:|:.nombre:|:Skins:|:.categoriasfin:|:\n"
                     "ñññññ\nabcdef\n.tamano:|:2 KB:|:\n"
                     ".idcat:|:3:|:.id:|:301:|:.nombre:|:Blue:|:.carpeta:|:Skins:|:"
                     ".tamano:|: 2048 :|:.categoriasfin2:|:\n.id:|:9:|:",
                     true)
            .value();
    ASSERT_THAT(listing.folders, SizeIs(1));
    EXPECT_EQ(listing.folders[0].code + listing.folders[0].name + listing.folders[0].entries, "5Skins12");
    ASSERT_THAT(listing.files, SizeIs(3));
    EXPECT_EQ(listing.files[0].name, " | ");
    EXPECT_EQ(listing.files[1].size, 0);
    const ListadoItem& blue = listing.files[2];
    EXPECT_EQ(std::tie(blue.code, blue.name, blue.category, blue.size), std::tuple("301", "Blue | Skins", "3", 2048));
}

TEST(Model, ItComesFromTheBoxInformationFile) {
    for (const auto& [content, model] : {std::pair{"[1234]My receiver\r\nmore", "1234/My receiver"},
                                         {"[1234]\n", "1234/NA"},
                                         {"My receiver", "Generic receptor/NA"},
                                         {"[12[3]X", "12/X"},
                                         {"[1]\xff", "0/Generic receptor"}}) {
        common::writeFile(boxInfoFile, content);
        EXPECT_EQ(devcodmodelo().code + '/' + devcodmodelo().name, model);
    }
    common::removeFile(boxInfoFile);
    EXPECT_EQ(devcodmodelo().code, "0");
}

TEST_F(Client, QueriesHaveTheirFieldsInOrderAndEachValueEncodedOnce) {
    devUrlContenido();
    EXPECT_EQ(lastRequest(), "datosg.php?usuario=kwe7735k&version=7.3.001&idioma=en&modelo=101&stamp=NOW&py3=1");

    gui::config::find("config.misc.talvoro_user")->setValue("me&you");
    common::writeFile(boxInfoFile, "no code");
    state().valor_ordenar = SortOrder::Name;
    devUrlContenido("a=%41", "A");
    EXPECT_EQ(lastRequest(), "datosg.php?usuario=me%26you&version=7.3.001&categoria=a%3D%2541&idioma=en&ordenar=nombre"
                             "&modelo=Generic%20receptor&stamp=NOW&py3=1");

    const std::string common = "datosg.php?usuario=me%26you&stamp=NOW&version=7.3.001&py3=1";
    votaftp("12", "7&like=9.ipk", 1);
    EXPECT_EQ(lastRequest(), common + "&plugin=7%26like%3D9&like=1");
    anadedescarga("12", "ñ");
    EXPECT_EQ(lastRequest(), common + "&plugin=%C3%B1&descarga=1");
    EXPECT_THAT(devvotosarchivos("3", "101"), ElementsAre(1284, 0, 15230));
    EXPECT_EQ(lastRequest(), common + "&plugin=101&carpeta=3");
}

TEST_F(Client, CategoriesAreSortedByTheirUpperCaseCharacters) {
    std::string reply = ".categorias:|:";
    for (const char* name : {"\xc9z", "beta",
                             "\xe9"
                             "a",
                             "Alpha", "2nd", "BETA"})
        reply += std::string("\n.nombre:|:") + name + ":|:";
    server.setReply("datosg.php", {200, reply + ".categoriasfin:|:\n[*ok*]"});
    devUrlContenido();
    const ContenidoCarpeta categories = devUrlContenido(code::categories).value();
    std::vector<std::string> names;
    for (const ListadoItem& row : categories.rows)
        names.push_back(row.name);
    EXPECT_THAT(names, ElementsAre("2nd", "<Home>", "Alpha", "beta", "BETA", "éa", "Éz"));
    EXPECT_EQ(categories.folders, 6);
}

class NewsQuery : public Served {
protected:
    NewsQuery() {
        state().updates_event.emplace_back([this](bool waiting) { heard.push_back(waiting); });
    }

    const std::string stored = "/etc/updates.txt";
    const std::string copy = "/etc/lastupdates.txt";
    std::vector<bool> heard;
};

TEST_F(NewsQuery, OnlyTheSimpleOneCarriesTheAcknowledgedDate) {
    const std::string start = "updates.php?usuario=kwe7735k&version=7.3.001&idioma=en";
    const std::string end = "&modelo=101&stamp=NOW&py3=1";
    common::writeFile(stored, "05-03-2024 17:30:00\r\n");
    devupdates(true, true);
    EXPECT_EQ(lastRequest(), start + "&titulos=1&simple=1&fecha=05-03-2024%2017%3A30%3A00" + end);
    devupdates(false);
    EXPECT_EQ(lastRequest(), start + end);
    common::writeFile(stored, "12345\r\n");
    devupdates();
    EXPECT_EQ(lastRequest(), start + "&simple=1" + end);
}

TEST_F(NewsQuery, DatedNewsWithTitlesAreCopiedWhileTheSettingsAllowIt) {
    server.setReply("updates.php", {200, "Old.lastupdate[*x*]\n[*ok*]"});
    InfoUpdates news = devupdates(true, true);
    EXPECT_EQ(news.text, "Old");
    EXPECT_FALSE(news.date);

    server.setReply("updates.php", {200, "New.lastupdate[*05-03-2024 17:30:00*]!\n[*ok*]"});
    news = devupdates(true, false);
    EXPECT_EQ(news.date, "05-03-2024 17:30:00");
    state().talvoroupdatesinfo.value = false;
    devupdates(true, true);
    state().talvoroupdatesinfo.value = true;
    state().morvoupdates.value = "0";
    devupdates(true, true);
    EXPECT_FALSE(common::fileExists(copy));
    state().morvoupdates.value = "2";
    devupdates(true, true);
    EXPECT_EQ(common::readFile(copy), "New!");

    chmod(copy.c_str(), 0444);
    EXPECT_EQ(devupdates(true, true).text, "New!");
    EXPECT_EQ(common::readFile("/tmp/url.log"), "error\n");
    // It is written at every start and opening, so the lines of its failures are few.
    for (int opening = 0; opening < 12; ++opening)
        devupdates(true, true);
    EXPECT_EQ(common::readFile("/tmp/url.log"), common::replaceAll(std::string(10, '.'), ".", "error\n"));
}

TEST_F(NewsQuery, OnlyALaterDateIsNews) {
    EXPECT_FALSE(hayUpdates("01-01-2099 00:00:00")) << "A new receiver starts from the present";
    EXPECT_THAT(heard, ElementsAre(false));
    EXPECT_TRUE(hayUpdates("01-01-2099 00:00:00"));
    EXPECT_FALSE(hayUpdates("01-01-2020 00:00:00"));

    common::writeFile(stored, "05-03-2024 17:30:00\n");
    EXPECT_TRUE(hayUpdates("05-03-2024 17:30:01"));
    for (const char* date : {"05-03-2024 17:30:00", "06-02-2024 18:00:00", "2099-01-01 00:00:00", ""})
        EXPECT_FALSE(hayUpdates(date)) << date;
    common::writeFile(stored, "");
    EXPECT_TRUE(hayUpdates("01-01-1971 00:00:00"));
}

TEST_F(NewsQuery, ADateStaysPendingUntilItIsStored) {
    guardatxt();
    state().actualizarTXT = "05-03-2024 17:30:00";
    chmod("/etc", 0555);
    guardatxt();
    chmod("/etc", 0755);
    EXPECT_THAT(heard, IsEmpty());
    guardatxt();
    EXPECT_EQ(common::readFile(stored), "05-03-2024 17:30:00");
    EXPECT_FALSE(state().actualizarTXT);
    EXPECT_THAT(heard, ElementsAre(false));
}

} // namespace
