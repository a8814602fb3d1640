// What keys can't bring about: a GUI that refuses a notification, a setting that changes, the listeners' view.

#include "box/server/demo_server.h"
#include "catalogue/client.h"
#include "common/files.h"
#include "gui/system.h"
#include "host/src/desktop.h"
#include "host/src/host.h"
#include "host/src/loop.h"
#include "news/check.h"
#include "state.h"
#include "suite/downloads.h"

#include <gmock/gmock.h>
#include <thread>

namespace descargas {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

class NewsSchedule : public testing::Test {
protected:
    NewsSchedule() {
        state().server.value = server.address();
        state().updates_event.emplace_back([this](bool waiting) { heard.push_back(waiting); });
        common::writeFile("/etc/updates.txt", "01-01-2025 00:00:00");
    }

    void startSession() { desktop.emplace().open<gui::Screen>("Home", R"(<screen position="0,0" size="1,1"/>)"); }
    std::string screen() const { return desktop->top()->skinName; }

    void press(std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            desktop->press(key);
    }

    static void wait(std::chrono::seconds span) {
        gui::Loop& loop = gui::Loop::instance();
        for (const auto end = loop.now() + span; loop.fireDueTimer() || loop.now() < end;)
            loop.advance(end, false);
    }

    static bool pending(const std::unique_ptr<gui::eTimer>& timer) { return timer && timer->isActive(); }

    box::DemoServer server;
    std::optional<gui::Desktop> desktop;
    std::vector<bool> heard;
};

TEST_F(NewsSchedule, ARefusedNotificationIsTriedAgainEveryHour) {
    // Without a session the GUI takes no notifications.
    revisasiupdates();
    wait(180s + 1h);
    startSession();
    wait(1h - 1s);
    EXPECT_EQ(screen(), "Home");
    wait(1s);
    EXPECT_EQ(screen(), "chkUpdatesTira");
}

TEST_F(NewsSchedule, TheLastArmingWins) {
    startSession();
    retardaabrir(2h);
    retardaabrir(1h);
    wait(1h);
    EXPECT_EQ(screen(), "chkUpdatesTira");
    press({"menu"});
    wait(1h);
    EXPECT_EQ(screen(), "Home");
}

TEST_F(NewsSchedule, NotificationsDoNotPileUp) {
    startSession();
    retardaabrir(1s);
    wait(1s);
    retardaabrir(1s);
    wait(1s);
    ASSERT_EQ(screen(), "chkUpdatesTira");
    press({"menu"});
    EXPECT_EQ(screen(), "Home");
}

TEST_F(NewsSchedule, ChangingToSetting2DropsTheTickerThatIsDue) {
    startSession();
    revisasiupdates();
    state().morvoupdates.value = "2";
    wait(180s);
    EXPECT_EQ(screen(), "Home");
    EXPECT_FALSE(pending(state().TimerGoUpdates));
}

TEST_F(NewsSchedule, WithSetting2ExitAsksNothingAndSchedulesNothing) {
    startSession();
    revisasiupdates();
    wait(180s);
    ASSERT_EQ(screen(), "chkUpdatesTira");
    state().morvoupdates.value = "2";
    press({"exit"});
    EXPECT_EQ(screen(), "Home");
    EXPECT_FALSE(pending(state().TimerGoUpdates) || pending(state().TimerMirar));
}

TEST_F(NewsSchedule, ListenersHearEachOutcomeAndYesAfterTheAnswerNo) {
    startSession();
    revisasiupdates();
    wait(180s);
    press({"exit", "down", "ok"});
    EXPECT_THAT(heard, ElementsAre(true, false, true));

    heard.clear();
    wait(12h);
    EXPECT_THAT(heard, ElementsAre(false));
}

TEST_F(NewsSchedule, AFailingListenerDoesNotStopTheChecks) {
    server.goDown();
    state().updates_event.emplace_back([](bool) { throw std::runtime_error("listener"); });
    EXPECT_THROW(revisasiupdates(), std::runtime_error);
    EXPECT_TRUE(pending(state().TimerMirar));
}

TEST_F(NewsSchedule, ThePendingDateFollowsEachCheck) {
    server.setReply("updates.php", {200, "Seen\n.lastupdate[*31-12-2024 08:00:00*]\n[*ok*]"});
    revisasiupdates();
    EXPECT_EQ(state().actualizarTXT, "31-12-2024 08:00:00");

    gui::Loop::instance().setDate(1750000000); // 15 June 2025
    server.setReply("updates.php", {200, "No date\n[*ok*]"});
    revisasiupdates();
    EXPECT_THAT(state().actualizarTXT, testing::Optional(testing::HasSubstr("-06-2025 ")));

    server.goDown();
    revisasiupdates();
    EXPECT_EQ(state().actualizarTXT, std::nullopt);
}

TEST_F(NewsSchedule, ACheckWaitsForTheServerOnceForBothItsQueries) {
    // A minute in the GUI, a second here. The first query finds news, and the second takes longer than the whole wait.
    server.computeReply("updates.php", [this](const box::DemoServer::Query& query) {
        if (!query.contains("titulos"))
            std::this_thread::sleep_for(3s);
        return server.usualReply("updates.php", query);
    });
    {
        const ServerWait action(1s);
        revisasiupdates();
    }
    EXPECT_THAT(heard, ElementsAre(true));
    EXPECT_EQ(state().textoch, "");
}

TEST_F(NewsSchedule, TheStartUpEntriesActOnlyOnReason0WithASession) {
    const std::string plugin =
        gui::resolveFilename(gui::SCOPE_PLUGINS, "Extensions/morvoMenu/mrvPlugins/descargasMRV/descargasplug.so");
    const auto callBoth = [&](int reason, gui::Session* session) {
        for (const char* name : {"autostart", "netStart"})
            reinterpret_cast<decltype(&autostart)>(gui::pluginSymbol(plugin, name))(reason, session);
    };
    startSession();

    callBoth(1, &*desktop);
    callBoth(0, nullptr);
    EXPECT_FALSE(desktop->screen.contains("zelUpdates"));
    EXPECT_THAT(server.requests(), IsEmpty());

    callBoth(0, &*desktop);
    EXPECT_TRUE(desktop->screen.contains("zelUpdates"));
    EXPECT_THAT(server.requests("titulos=1"), SizeIs(1));
}

} // namespace
} // namespace descargas
