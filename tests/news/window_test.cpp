// The news window, opened from the home menu.

#include "news_scenario.h"

namespace {

class NewsWindow : public NewsScenario {
protected:
    NewsWindow() { setNewsSetting("2"); }

    // Copies the whole frame instead of keeping the pointer, so that a page can still be compared
    // after another one has been drawn.
    std::vector<std::uint32_t> picture() {
        const std::uint32_t* frame = receiver().frame();
        return {frame, frame + static_cast<std::ptrdiff_t>(options.width) * options.height};
    }
};

TEST_F(NewsWindow, ShowsTheNewsAndAcknowledgesThemWhenLeft) {
    boot();
    wait(hour);
    openFromHome("Talvoro News");
    EXPECT_EQ(view().title, "New updates!");
    EXPECT_EQ(text("respuesta"), "*Skins*\n  Océano 2\n  Aurora has larger type\n*Channel lists*\n  Aragón\n ");
    // Opening the window stores nothing yet; the date moves on only when it is left.
    EXPECT_EQ(read(acknowledgedFile), newYear);
    press("exit");
    EXPECT_EQ(read(acknowledgedFile), newest);
    EXPECT_FALSE(indicator());
    expectCheckAfter(12 * hour);
}

TEST_F(NewsWindow, WithoutNewsItIsBlankAndStoresNothing) {
    server.goDown();
    boot();
    // Each of these keys closes the blank window, so every pass opens it anew from the home menu.
    // The keys pressed before them must leave it open with its single blank.
    for (const char* key : {"exit", "ok", "red", "info", "left", "right"}) {
        SCOPED_TRACE(key);
        openFromHome("Talvoro News");
        press("up down yellow blue menu 1");
        EXPECT_EQ(text("respuesta"), " ");
        press(key);
        EXPECT_EQ(screen(), "Home");
    }
    EXPECT_EQ(read(acknowledgedFile), newYear);
}

TEST_F(NewsWindow, PagesLongNews) {
    std::vector<box::NewsItem> news;
    news.reserve(40);
    for (int line = 0; line < 40; ++line)
        news.push_back({newest, {"Skins"}, {"Line " + std::to_string(line)}});
    server.setNews(news);
    boot();
    openFromHome("Talvoro News");
    const auto firstPage = picture();
    press("down");
    EXPECT_FALSE(picture() == firstPage);
    press("up");
    EXPECT_TRUE(picture() == firstPage);
}

TEST_F(NewsWindow, GreenLeadsToTheCatalogueAndBack) {
    boot();
    openFromHome("Talvoro News");
    const std::string news = text("respuesta");
    EXPECT_EQ(text("key_green"), "Open Talvoro Download Manager");
    press("green");
    leaveCatalogue();
    EXPECT_EQ(text("respuesta"), news);

    // The window's arming replaces the catalogue's.
    wait(hour);
    press("exit");
    expectCheckAfter(12 * hour);
}

} // namespace
