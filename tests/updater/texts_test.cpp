#include "common/text.h"
#include "files.h"
#include "system/models.h"
#include "system/runners.h"
#include "system/state.h"
#include "system/texts.h"

using namespace newfirms;
using namespace testing;

namespace {

void replaceTable(const std::string& content) {
    std::filesystem::remove(pluginFile("configbox.conf"));
    put(pluginFile("configbox.conf"), content);
}

TEST(ModelTable, GivesOnlyTheSectionOfTheWholeNumber) {
    replaceTable("###12\r\nold/12\r\n\tnew/12\r\nPress [OK] and wait\r\nlate/12\r\n"
                 "###  1\nbox/1\nHold it # not this\n### 13\nxxx/\nNo folder\n###14\nbox/14\nxxxx\n###15\nbox/15");
    const std::vector<std::array<std::string, 3>> cases{{"12", "new/12", "Press [OK] and wait"},
                                                        {"1", "box/1", "Hold it "},
                                                        {"13", "", "No folder"},
                                                        {"14", "box/14", ""},
                                                        {"15", "box/15", ""},
                                                        {"", "", ""},
                                                        {"2", "", ""},
                                                        {"120", "", ""}};
    for (const auto& [number, folder, instructions] : cases)
        EXPECT_THAT(infoboxnum(number), FieldsAre(folder, instructions)) << number;

    replaceTable("###1\nbox/1\nNo UTF-8 \xF1\n");
    EXPECT_THAT(infoboxnum("1"), FieldsAre("", ""));
}

TEST(UpdaterTexts, Dates) {
    std::tm friday{};
    strptime("2024-01-05 14:07", "%F %R", &friday);
    EXPECT_EQ(formateafecha(mktime(&friday)), "Friday, 05-January-2024 14:07");
    EXPECT_EQ(formateafecha(mktime(&friday), true, "/"), "Fri. 05/Jan./2024 14:07");
}

TEST(UpdaterTexts, TheAddressFollowsSrcInTheRoute) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"echo 1.2.3.4 via 10.0.0.1 src 10.0.0.7 uid 0", "10.0.0.7"},
        {"echo dev src", "NA"},
        {"echo src 1; false", "NA"}};
    for (const auto& [script, address] : cases) {
        std::filesystem::remove("/usr/bin/ip");
        put("/usr/bin/ip", "#!/bin/sh\n" + script);
        std::filesystem::permissions("/usr/bin/ip", std::filesystem::perms::owner_all);
        EXPECT_EQ(getInfoNet(), address);
    }
}

TEST(UpdaterRunners, CaptureEachCommandOfALine) {
    EXPECT_THAT(cargaosinfo(R"(echo 'a;\'; echo "b;\"" c\;)"), FieldsAre("a;\\\nb;\" c;\n", true));
    EXPECT_FALSE(common::fileExists("/tmp/tempcopy"));
    EXPECT_THAT(cargaosinfo("false; echo an error", {.guardarlog = "kept"}), FieldsAre("Error", false));
    EXPECT_EQ(common::readFile("/tmp/kept"), "an error\n");
    EXPECT_EQ(cargaosinfo("echo", {.nulo = true}).text, "");
    EXPECT_EQ(cargaosinfo(R"(printf 'etc/x/a\netc/x/b\netc/y/c\nd\ne\n')", {.corto = true}).text,
              "etc/x/a\n .../b\netc/y/c\nd\ne\n");
}

TEST(UpdaterRunners, CutALongCaptureByCharacters) {
    const std::string fitting = common::replaceAll(std::string(8992, 'n'), "n", "ñ") + "\n1\n2\n3\n4";
    put("/tmp/text", fitting);
    EXPECT_EQ(cargaosinfo("cat /tmp/text").text, fitting);
    put("/tmp/text", fitting + '!');
    EXPECT_THAT(cargaosinfo("cat /tmp/text").text,
                StartsWith(fitting + "...\n...\n1\n2\n3\n4!\n*** Log file to long."));
    EXPECT_EQ(ulineas("1\n2\n3"), " ");
}

TEST(UpdaterRunners, LogEachOutcome) {
    EXPECT_TRUE(cargaosinfo2("true", "log"));
    EXPECT_FALSE(cargaosinfo2("exit 3", "log"));
    EXPECT_EQ(common::readFile("/tmp/log"), "\n** true **\n0\n\n** exit 3 **\nerror 101 exit status 3\n");
}

} // namespace
