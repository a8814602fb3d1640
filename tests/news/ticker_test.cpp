// The ticker: its rotation, its keys and every way in which it ends.

#include "news_scenario.h"

namespace {

using testing::HasSubstr;

// Follows the ticker by the texts on screen, the pixels of its bar and the date that an ending
// stores. Without a key a visit lasts 61 seconds: two laps of 29 and 3 more on the header.
class Ticker : public NewsScenario {
protected:
    /// The header's 8 seconds and the three entries' 7, 8 and 6.
    static constexpr double round = 29;

    std::string shown() { return text("rinfo") + ": " + text("UpdatesTXT"); }

    // Reads the text at the start and half a second before the end, then waits out the rest. Calls
    // in a row thus pin each change to the last half second: for 8 seconds it reads at 0 and 7.5,
    // and the next call reads at 8.
    void expectShownFor(double seconds, const std::string& expected) {
        EXPECT_EQ(shown(), expected);
        wait(seconds - 0.5);
        EXPECT_EQ(shown(), expected);
        wait(0.5);
    }

    /// The pixels of the bar's text area.
    std::vector<std::uint32_t> barPixels() {
        const std::uint32_t* frame = receiver().frame();
        std::vector<std::uint32_t> pixels;
        // At 1280x720 this takes rows 648 to 719 and columns 160 to 959.
        for (std::ptrdiff_t y = options.height * 9 / 10; y < options.height; ++y) {
            const std::uint32_t* row = frame + y * options.width;
            pixels.insert(pixels.end(), row + options.width / 8, row + options.width * 3 / 4);
        }
        return pixels;
    }

    const std::string shownHeader = std::string("Downloads: ") + header;
};

TEST_F(Ticker, RollsTwiceThroughTheNewsAndComesBackEveryHour) {
    bootToTicker();
    EXPECT_EQ(view().frontPanel, "New Talvoro updates found!!");
    for (int visit = 0; visit < 2; ++visit) {
        for (int lap = 0; lap < 2; ++lap) {
            expectShownFor(8, shownHeader);
            expectShownFor(7, "Skins: Océano 2");
            expectShownFor(8, "Skins: Aurora has larger type");
            expectShownFor(6, "Channel lists: Aragón");
        }
        // The third showing of the header is the closing delay, which lasts 3 seconds instead of
        // 8.
        expectShownFor(3, shownHeader);
        expectTickerAfter(hour);
    }
    // Running out by itself acknowledges nothing, so the second visit could show the same news.
    EXPECT_EQ(read(acknowledgedFile), newYear);
}

TEST_F(Ticker, SpeaksSpanishButForItsTitle) {
    options.language = "es_ES";
    bootToTicker();
    EXPECT_EQ(view().title, "New Talvoro updates found!!");
    EXPECT_THAT(shown(), HasSubstr("Descargas: ¡¡Hay novedades"));
    press("left");
    EXPECT_EQ(shown(), "Listas de canales: Aragón");
    press("exit");
    EXPECT_THAT(text("text"), HasSubstr("más tarde"));
}

TEST_F(Ticker, MovesOnlyATextThatIsTooLong) {
    std::string longText;
    // Thirty words make 200 characters, more than the bar holds at either size.
    for (int word = 0; word < 30; ++word)
        longText += "word" + std::to_string(word) + " ";
    server.setNews({{newest, {"Skins"}, {longText}}});

    for (const auto& [width, height] : {std::pair(1280, 720), std::pair(1920, 1080)}) {
        SCOPED_TRACE(width);
        options.width = width;
        options.height = height;
        bootToTicker();
        // The header fits, and 5 seconds stay within its dwell of 8, so neither scrolling nor the
        // next entry may change a pixel.
        const auto headerAtFirst = barPixels();
        wait(5);
        EXPECT_TRUE(barPixels() == headerAtFirst);

        press("right");
        const auto atFirst = barPixels();
        EXPECT_FALSE(atFirst == headerAtFirst);
        wait(1.5);
        EXPECT_TRUE(barPixels() == atFirst) << "it rests for two seconds first";
        wait(1.5);
        const auto later = barPixels();
        EXPECT_FALSE(later == atFirst);
        wait(1);
        EXPECT_FALSE(barPixels() == later);
    }
}

TEST_F(Ticker, ArrowsStepRoundAndRestartTheDwell) {
    bootToTicker();
    EXPECT_TRUE(view().visible("ico_descarga"));
    EXPECT_FALSE(view().visible("ico_mrv"));
    wait(5);
    press("left");
    EXPECT_EQ(shown(), "Channel lists: Aragón");
    EXPECT_FALSE(view().visible("ico_descarga"));
    EXPECT_TRUE(view().visible("ico_mrv"));
    press("right");
    EXPECT_EQ(shown(), shownHeader);
    // Up steps like right and down like left: from the header to the first entry, the second and
    // back to the first, whose 7 seconds then start afresh.
    press("up up down");
    expectShownFor(7, "Skins: Océano 2");

    // Wraps by hand don't count towards the two.
    press("right right");
    // Had the wrap by hand counted, the ticker would close after 29 + 3 seconds instead of 58 + 3.
    wait(2 * round);
    expectShownFor(3, shownHeader);
    EXPECT_EQ(screen(), "Home");
}

TEST_F(Ticker, AnArrowDuringTheClosingDelayKeepsItUntilTheNextWrap) {
    bootToTicker();
    // One second of the closing delay is left here. The key gives the last entry its full 6
    // seconds, and the wrap after it starts the 3 seconds again.
    wait(2 * round + 2);
    press("left");
    expectShownFor(6, "Channel lists: Aragón");
    expectShownFor(3, shownHeader);
    expectTickerAfter(hour);
}

TEST_F(Ticker, ExitAndYesOrNoAnswerBringItBackInTwoHours) {
    bootToTicker();
    press("exit");
    EXPECT_THAT(view().title, testing::StartsWith("Talvoro Downloads"));
    EXPECT_THAT(text("text"), HasSubstr("Want to remember this notice later?"));
    press("ok");
    expectTickerAfter(2 * hour);

    // This time during the closing delay, which must not run out behind the question.
    wait(2 * round + 1);
    press("exit");
    wait(5);
    EXPECT_EQ(screen(), "MessageBox");
    // No key answers the question. Left alone, it has the same effect as yes.
    wait(1);
    expectTickerAfter(2 * hour);
    EXPECT_EQ(read(acknowledgedFile), newYear);
}

TEST_F(Ticker, ExitAndNoAcknowledgeTheNewsButLeaveTheIndicatorOn) {
    bootToTicker();
    press("exit down ok");
    EXPECT_EQ(read(acknowledgedFile), newest);
    EXPECT_TRUE(indicator());
    expectCheckAfter(12 * hour);
    EXPECT_FALSE(indicator());
}

TEST_F(Ticker, OkLeadsToTheCatalogueAndEndsWithIt) {
    bootToTicker();
    wait(2 * round + 1);
    press("ok");
    wait(60);
    leaveCatalogue();
    EXPECT_EQ(read(acknowledgedFile), newest);
    expectCheckAfter(12 * hour);
}

TEST_F(Ticker, MenuLeavesNothingPending) {
    bootToTicker();
    wait(2 * round + 1);
    press("menu");
    // Longer than the 1, 2 and 12 hours after which the other endings bring back the ticker or a
    // check.
    expectQuietFor(13 * hour);
    EXPECT_EQ(read(acknowledgedFile), newYear);
    EXPECT_TRUE(indicator());
}

TEST_F(Ticker, WaitsUntilTheUserIsBackAtTheHomeMenu) {
    boot();
    openFromHome("Talvoro News");
    wait(hour);
    EXPECT_EQ(screen(), "chkUpdates");
    press("exit");
    EXPECT_EQ(screen(), "chkUpdatesTira");
}

} // namespace
