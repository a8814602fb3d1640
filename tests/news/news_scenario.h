#pragma once

#include "box/server/demo_server.h"
#include "support/scenario.h"

/// A box whose user has seen the news up to New Year 2025, and a server with three later ones.
class NewsScenario : public Scenario {
protected:
    static constexpr double hour = 3600;
    static constexpr const char* acknowledgedFile = "/etc/updates.txt";
    static constexpr const char* newYear = "01-01-2025 00:00:00";
    static constexpr const char* newest = "05-03-2025 17:30:00";
    static constexpr const char* header = "New Talvoro updates found!! / Press [OK] to go download manager";

    NewsScenario() {
        options.server = server.address();
        write(acknowledgedFile, newYear);
        server.setNews({{newest, {"Skins"}, {"Océano 2"}},
                        {"04-03-2025 09:00:00", {"Skins"}, {"Aurora has larger type", "Aurora, con letra mayor"}},
                        {"03-03-2025 09:00:00", {"Channel lists", "Listas de canales"}, {"Aragón"}},
                        {"31-12-2024 09:00:00", {"Picons"}, {"Seen already"}}});
    }

    void setNewsSetting(const std::string& value) {
        const std::string settings = "/etc/enigma2/settings";
        write(settings, read(settings) + "config.misc.morvoupdates=" + value + "\n");
    }

    void bootToTicker() {
        boot();
        expectTickerAfter(180);
    }

    void openFromHome(const std::string& row) {
        select(row);
        press("ok");
    }

    void leaveCatalogue() {
        if (screen() == "InfoArchivo2")
            press("exit");
        ASSERT_EQ(screen(), "descargasMRV");
        press("exit ok");
    }

    /// Whether the home menu shows the updates indicator.
    bool indicator() { return !view().texts["session.zelUpdates"].empty(); }

    /// Until then the box stays at the home menu and asks nothing of the server.
    void expectQuietFor(double seconds) {
        server.forgetRequests();
        // A ticker with these news stays for 61 seconds, so none can come and go between two looks.
        for (double left = seconds; left > 0; left -= 60) {
            wait(std::min(left, 60.0));
            ASSERT_EQ(screen(), "Home") << left << " seconds too early";
        }
        EXPECT_THAT(server.requests(), testing::IsEmpty());
    }

    void expectTickerAfter(double seconds) {
        expectQuietFor(seconds - 1);
        wait(1);
        ASSERT_EQ(screen(), "chkUpdatesTira");
    }

    void expectCheckAfter(double seconds) {
        expectQuietFor(seconds - 1);
        wait(1);
        EXPECT_THAT(server.requests("titulos=1"), testing::SizeIs(1));
    }

    box::DemoServer server;
};
