/*
 * Checks the text helpers for dates, numbers, likes and file names with tables of input and
 * expected result. No test needs a box or server, and none shares state with another.
 */
#include "catalogue/format.h"
#include "uncalled.h"

#include <gmock/gmock.h>

using namespace descargas;
using namespace testing;

namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// The year needs four digits, and 29 February is refused in 2023 but read in 2020 below. Day,
// month and hour may have one digit; a sign, a trailing space or a line feed is refused.
TEST(Format, OnlyWholeDatesThatExistAreRead) {
    for (const char* text : {"", "31/12/2023", "2023-12-31", "29-02-2023", "00-01-2023", "1-13-2023", "1-1-23",
                             "1-1-2023 ", "+1-1-2023", "1--2023"})
        EXPECT_FALSE(parseDate(text)) << text;
    for (const char* text : {"05-03-2024", "05-03-2024 24:00:00", "05-03-2024 17:30", "05-03-2024 17:30:00\n"})
        EXPECT_FALSE(parseDateAndTime(text)) << text;
    EXPECT_EQ(formateafecha(parseDateAndTime("29-2-2020 7:05:59"), {.sepa = "-", .corta = false, .hora = true}),
              "Saturday, 29-February-2020 07:05");
    EXPECT_EQ(formateafecha(parseDate("31-12-2008"), {.hora = true}), " ");
}

// A half goes to the even neighbour: 2.5 gives 2 and 999.5 gives 1.000. A small negative number
// keeps its sign as -0, and text that is no number gives an empty string.
TEST(Format, NumbersHaveTheirThousandsApart) {
    for (const auto& [value, text] : Cases{{"0", "0"},
                                           {"2.5", "2"},
                                           {"999.5", "1.000"},
                                           {"-123456.5", "-123.456"},
                                           {"-0.4", "-0"},
                                           {" +1048576 ", "1.048.576"},
                                           {"", ""},
                                           {"12a", ""},
                                           {"nan", ""}})
        EXPECT_EQ(FormatWithCommas(value), text) << value;
    EXPECT_EQ(FormatWithCommas("1234.5678", {.ndecimales = 2}), "1.234,57");
    EXPECT_EQ(FormatWithCommas("1048576", {",", ".", 1}), "1,048,576.0");
}

// Both edges belong to the rough text: 10 reads <10 and 20 reads <20, and the exact number starts
// at 21.
TEST(Format, FewLikesAreShownRoughly) {
    for (const auto& [likes, text] :
         Cases{{"-5", ""}, {"x", ""}, {"10", " | <10"}, {"11", " | <20"}, {"20", " | <20"}, {"21", " | 21"}})
        EXPECT_EQ(devLikes(countOf(likes)), text) << likes;
}

// The last extension is removed at each place where it occurs, so b.ipkx.ipk loses .ipk twice and
// leaves bx. A lone final dot is no extension.
TEST(Format, AnExtensionGoesWhereverItOccurs) {
    for (const auto& [name, bare] : Cases{{"skin.tar.gz", "skin.tar"},
                                          {"plain", "plain"},
                                          {"dot.", "dot."},
                                          {"a.gz.b.gz", "a.b"},
                                          {"b.ipkx.ipk", "bx"},
                                          {".hidden", ""}})
        EXPECT_EQ(quitaextension(name), bare) << name;
}

TEST(Format, TheMenuSuitesHelpers) {
    // Case doesn't matter, and an unknown month counts as January.
    EXPECT_EQ(nunmes("Feb") + nunmes("DEC") + nunmes("xyz"), "021201");
    EXPECT_EQ(_commafy("1048576") + ' ' + _commafy("123"), "1#048#576 123");
    // Only the first two numbers are taken, and without an underscore both are 0.
    EXPECT_THAT(devvalores("12_3_4"), ElementsAre(12, 3));
    EXPECT_THAT(devvalores("12"), ElementsAre(0, 0));
}

} // namespace
