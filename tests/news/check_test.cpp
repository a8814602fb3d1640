// The background check: when it runs, and what each outcome leads to.

#include "news_scenario.h"

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

using NewsCheck = NewsScenario;

TEST_F(NewsCheck, NewsAtBootLightTheIndicatorAndStayUnacknowledged) {
    boot();
    EXPECT_THAT(server.requests(), ElementsAre(HasSubstr("&titulos=1&simple=1&fecha=01-01-2025%2000"),
                                               AllOf(HasSubstr("&simple=1&fecha="), Not(HasSubstr("titulos")))));
    EXPECT_TRUE(indicator());
    expectTickerAfter(180);
    EXPECT_EQ(read(acknowledgedFile), newYear);
}

TEST_F(NewsCheck, RepeatsEveryTwelveHoursUntilThereAreNews) {
    write(acknowledgedFile, newest);
    boot();
    expectCheckAfter(12 * hour);
    EXPECT_FALSE(indicator());

    server.setNews({{"05-03-2025 17:30:01", {"Skins"}, {"One second later"}}});
    expectCheckAfter(12 * hour);
    EXPECT_TRUE(indicator());
    expectTickerAfter(180);
    press("right");
    EXPECT_EQ(text("UpdatesTXT"), "One second later");
}

TEST_F(NewsCheck, ANewReceiverAnnouncesNothingFromBeforeItsFirstBoot) {
    remove(acknowledgedFile);
    options.date = 1750000000; // 15 June 2025
    boot();
    EXPECT_THAT(read(acknowledgedFile), HasSubstr("-06-2025 "));
    EXPECT_FALSE(indicator());
    expectCheckAfter(12 * hour);
}

TEST_F(NewsCheck, AnUnreachableServerShowsNothingAndIsAskedAgain) {
    server.goDown();
    boot();
    EXPECT_FALSE(indicator());
    server.comeBack();
    expectCheckAfter(12 * hour);
    expectTickerAfter(180);
}

TEST_F(NewsCheck, WaitsFourHoursAtATimeForTheBoxInformation) {
    remove("/usr/bin/Talvoro.info");
    boot();
    EXPECT_THAT(server.requests(), IsEmpty());
    expectQuietFor(4 * hour);
    write("/usr/bin/Talvoro.info", "[101]Demo receiver\n");
    expectCheckAfter(4 * hour);
}

TEST_F(NewsCheck, Setting0NeverAsks) {
    setNewsSetting("0");
    boot();
    EXPECT_THAT(server.requests(), IsEmpty());
    // The news window arms the timer whatever the setting.
    openFromHome("Talvoro News");
    press("exit");
    expectQuietFor(13 * hour);
    EXPECT_FALSE(indicator());
}

TEST_F(NewsCheck, Setting2ShowsOnlyTheIndicatorUntilTheCatalogueIsVisited) {
    setNewsSetting("2");
    boot();
    expectQuietFor(13 * hour);
    EXPECT_TRUE(indicator());

    openFromHome("Talvoro Downloads");
    leaveCatalogue();
    EXPECT_FALSE(indicator());
    expectCheckAfter(12 * hour);
}

TEST_F(NewsCheck, TheCatalogueStopsBothTimersAndArmsTheCheckWhenLeft) {
    boot();
    // Leaving the window arms the check, while the ticker is still due.
    openFromHome("Talvoro News");
    press("exit");
    openFromHome("Talvoro Downloads");
    server.forgetRequests();
    wait(13 * hour);
    EXPECT_THAT(server.requests(), IsEmpty());
    leaveCatalogue();
    expectCheckAfter(12 * hour);
}

TEST_F(NewsCheck, OldNewsAreNotAnnouncedWhenTheSecondQueryFails) {
    bootToTicker();
    press("exit down ok");

    server.setNews({{"01-04-2025 12:00:00", {"Skins"}, {"Never fetched"}}});
    server.computeReply("updates.php", [this](const box::DemoServer::Query& query) {
        return query.contains("titulos") ? server.usualReply("updates.php", query) : box::DemoServer::Reply{500};
    });
    expectCheckAfter(12 * hour);
    expectTickerAfter(180);
    press("right");
    EXPECT_EQ(text("UpdatesTXT"), header);
    wait(18);
    EXPECT_EQ(screen(), "chkUpdatesTira");
    wait(1);
    EXPECT_EQ(screen(), "Home");
}

} // namespace
