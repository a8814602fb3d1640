#include "catalogue/rows.h"

#include <gmock/gmock.h>

using namespace descargas;
using namespace testing;

namespace {

template <class Entry>
std::vector<Entry> entriesOf(const RowContent& content) {
    std::vector<Entry> found;
    for (const auto& entry : IniciaSelListEntryArchivo(content).entries) {
        if (const auto* wanted = std::get_if<Entry>(&entry))
            found.push_back(*wanted);
    }
    return found;
}

std::string times(int count, const std::string& character = "ñ") {
    return count == 0 ? "" : character + times(count - 1, character);
}

TEST(Rows, ALongNameIsCutByCharactersAndKeepsItsFolder) {
    const std::string folder = " | " + times(10, "é");
    const std::string longFolder = " | " + times(70, "é");
    for (const auto& [name, shown] : {std::pair{times(69), times(69)},
                                      {times(70), times(69) + "..."},
                                      {times(60) + folder + " | third", times(56) + "..." + folder},
                                      {times(6) + longFolder, times(2) + "..." + longFolder},
                                      {times(3) + longFolder, "..." + longFolder}})
        EXPECT_EQ(entriesOf<gui::MultiContentEntryText>({.texto = name}).front().text, shown);
}

TEST(Rows, TheLikesLineGrowsByAPixelForEachLikeWithinItsBounds) {
    using Picture = gui::MultiContentEntryPixmapAlphaBlend;
    EXPECT_THAT(entriesOf<Picture>({.votossi = 0, .sivotado = true}), SizeIs(1)) << "The icon alone";
    for (const auto& [likes, filled] : {std::pair{1, 3}, {100, 100}, {500, 176}}) {
        const std::vector<Picture> pictures =
            entriesOf<Picture>({.instalado = true, .votossi = likes, .sivotado = true});
        ASSERT_THAT(pictures, AllOf(SizeIs(6), Each(Field(&Picture::png, NotNull()))));
        EXPECT_EQ(pictures[3].size.width, filled);
        EXPECT_EQ(pictures[4].pos.x, 754 + filled);
        EXPECT_EQ(pictures[4].pos.x + pictures[4].size.width, 931);
    }
}

} // namespace
