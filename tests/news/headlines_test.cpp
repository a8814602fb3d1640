#include "news/headlines.h"

#include <gmock/gmock.h>

namespace descargas {
namespace {

using namespace std::chrono_literals;

TEST(Headlines, PicksTheEntriesOutOfTheNewsText) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"", {}},
        {"  ñandú \r\n  ñandús \r", {"ñandús"}},
        {"*Skins*\nFirst one\nSecond", {"[*Skins*] First one", "Second"}},
        {"*Skins*\n*Picons\nFirst one\n*Unused*", {"[*Picons*] First one"}},
        {"*EPG*\n* ------ *\nFirst one", {"First one"}},
        {"áéíó*Skins* and more\nFirst one\n12345*Not a heading*", {"[*Skins*] First one", "12345*Not a heading*"}},
        {"**Skins**\nFirst one", {"[**] First one"}},
    };
    for (const auto& [text, entries] : cases)
        EXPECT_EQ(newsEntries(text), entries) << text;
}

TEST(Headlines, TakesEightAtMost) {
    std::string text;
    for (int line = 1; line <= 12; ++line)
        text += "*Skins*\nEntry " + std::to_string(line) + "\n";
    const auto entries = newsEntries(text);
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries.back(), "[*Skins*] Entry 8");
}

TEST(Headlines, AnEntryDwellsByItsCharactersWithoutTheMarker) {
    EXPECT_EQ(readEntry("[*Channel lists*] ñ" + std::string(46, 'a')).dwell(), 11s);
    EXPECT_EQ(readEntry(std::string(48, 'a')).dwell(), 12s);
}

TEST(Headlines, TellsAnEmptyCategoryFromNone) {
    EXPECT_EQ(readEntry("[**] First one").category, "");
    EXPECT_EQ(readEntry("First one").category, std::nullopt);
    EXPECT_EQ(readEntry("Never [*closed").text, "");
}

} // namespace
} // namespace descargas
