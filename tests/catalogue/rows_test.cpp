/*
 * Checks how a listing entry becomes a drawable row: the name cut to fit, the bar that grows with
 * the likes, and the icon of its category. The tests filter the row's mixed elements by type, so
 * the positions they index depend on the order in which the row is built. The icon test puts a
 * file of its own in the picture folder and takes it away again at the end.
 */
#include "catalogue/rows.h"
#include "common/files.h"
#include "state.h"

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

// Repeats a string rather than a char because ñ and é take more than one byte in UTF-8, so a cut
// by bytes would show up.
std::string times(int count, const std::string& character = "ñ") {
    return count == 0 ? "" : character + times(count - 1, character);
}

TEST(Rows, ALongNameIsCutByCharactersAndKeepsItsFolder) {
    // The name keeps 69 characters less those of the folder: 69 - 13 = 56 in the third case. The
    // long folder has 73, which gives -4, and that takes four characters off the name's end: 6
    // leave 2, and 3 leave none.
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
    // The width is the number of likes, held between 3 and 176. Even at 176 the piece after it
    // keeps one pixel: 931 - 754 - 176.
    for (const auto& [likes, filled] : {std::pair{1, 3}, {100, 100}, {500, 176}}) {
        const std::vector<Picture> pictures =
            entriesOf<Picture>({.instalado = true, .votossi = likes, .sivotado = true});
        ASSERT_THAT(pictures, AllOf(SizeIs(6), Each(Field(&Picture::png, NotNull()))));
        EXPECT_EQ(pictures[3].size.width, filled);
        EXPECT_EQ(pictures[4].pos.x, 754 + filled);
        EXPECT_EQ(pictures[4].pos.x + pictures[4].size.width, 931);
    }
}

TEST(Rows, AnIconIsWhatItsFileHoldsWhenTheListingIsLaidOut) {
    const std::string own = std::string(carpetaimg) + "a777-fs8.png";
    // Lays out a new listing on each call, so a file changed in between has to show, while two
    // entries of one category must get the same picture.
    const auto iconOf = [](const std::string& category) {
        const std::vector<ListadoItem> listing(2, {.kind = ListadoItem::Kind::File, .category = category});
        std::vector<gui::Picture> icons;
        for (const gui::ListRow& row : buildRows(listing)) {
            for (const auto& entry : row.entries) {
                if (const auto* picture = std::get_if<gui::MultiContentEntryPixmapAlphaBlend>(&entry))
                    icons.push_back(picture->png);
            }
        }
        EXPECT_THAT(icons, SizeIs(2));
        EXPECT_EQ(icons.front(), icons.back());
        return icons.front();
    };
    const gui::Picture general = gui::LoadPixmap(std::string(carpetaimg) + "a-fs8.png");
    ASSERT_TRUE(general);
    EXPECT_EQ(iconOf("777"), general);
    ASSERT_TRUE(common::writeFile(own, common::readFile(std::string(carpetaimg) + "d-fs8.png").value()));
    const gui::Picture installed = gui::LoadPixmap(own);
    ASSERT_TRUE(installed);
    EXPECT_EQ(iconOf("777"), installed);
    ASSERT_TRUE(common::writeFile(own, "not a picture"));
    EXPECT_EQ(iconOf("777"), general) << "A picture that can't be decoded";
    ASSERT_TRUE(common::removeFile(own));
    EXPECT_EQ(iconOf("777"), general);
    EXPECT_EQ(iconOf("3"), gui::LoadPixmap(std::string(carpetaimg) + "a3-fs8.png"));
}

} // namespace
