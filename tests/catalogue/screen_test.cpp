#include "browser/descargas_mrv.h"
#include "common/text.h"
#include "host/src/desktop.h"
#include "host/src/loop.h"
#include "install/info_archivo.h"
#include "served.h"

#include <thread>

using namespace descargas;
using namespace testing;

namespace {

/// What no key of the home menu leads to.
class CatalogueScreen : public Served {
protected:
    void press(const std::string& keys) {
        for (const std::string& key : common::splitWords(keys))
            gui::Loop::instance().dispatch([&] { desktop.press(key); });
    }

    std::string text(const std::string& label) const {
        gui::Widget& widget = *desktop.top()->find(label);
        if (const auto* scrolling = dynamic_cast<gui::ScrollLabel*>(&widget))
            return scrolling->getText();
        return dynamic_cast<gui::Label&>(widget).getText();
    }

    /// The server gives the first `atOnce` requests for `path` their replies at once, and each later one only once
    /// `action` has run out: the one given, or the one it would give. So the wait runs out in the first of those,
    /// however long the work before it takes.
    void answerLate(const std::string& path, std::size_t atOnce, const ServerWait& action,
                    std::optional<box::DemoServer::Reply> reply = {}) {
        server.computeReply(path, [this, path, atOnce, late = action.deadline() + std::chrono::seconds(1),
                                   reply](const box::DemoServer::Query& query) {
            if (server.requests(path).size() > atOnce)
                std::this_thread::sleep_until(late);
            return reply.value_or(server.usualReply(path, query));
        });
    }

    /// Lets the GUI show what is on top.
    static void show() {
        gui::Loop::instance().dispatch([] {});
    }

    static void runTimers(std::chrono::milliseconds span) {
        gui::Loop& loop = gui::Loop::instance();
        for (const auto end = loop.now() + span; loop.fireDueTimer() || loop.now() < end;)
            loop.advance(end, false);
    }

    gui::Desktop desktop;
};

TEST_F(CatalogueScreen, ItCanStartInACategoryToWhichTheOptionsMenuLeadsBack) {
    const std::string utilities = " Categories >> Utilities :: 2 File(s) | by Latest Downloads";
    desktop.open<descargasMRV>("21", "Utilities");
    EXPECT_EQ(text("modo"), utilities);
    press("down ok");
    EXPECT_EQ(text("modo"), " Categories :: 7 Folder(s)");
    press("2");
    EXPECT_EQ(text("modo"), "  Home :: Recent Downloads");
    press("menu 4");
    EXPECT_EQ(text("modo"), utilities);
}

using namespace std::chrono_literals;

// One minute in the GUI, a second here: what matters is which requests share it.
constexpr auto shortWait = 1s;

TEST_F(CatalogueScreen, AnEntryWaitsForTheServerOnceForItsDetailsTheirRetriesAndItsPreview) {
    const std::vector<box::Entry> entries = server.entries();
    const box::Entry& shown =
        *std::find_if(entries.begin(), entries.end(), [](const box::Entry& entry) { return !entry.picture.empty(); });
    const ListadoItem row{.kind = ListadoItem::Kind::File, .code = shown.id, .name = "Shown", .file = shown.file};

    // Each try brings a reply too short to count, so the next one follows, until the wait has run out.
    {
        const ServerWait action(shortWait);
        answerLate("datosg.php", 1, action, box::DemoServer::Reply{200, "\n[*ok*]"});
        desktop.open<InfoArchivo>(VoteMemory{}, row);
    }
    EXPECT_THAT(server.requests("plugin="), SizeIs(Le(2)));
    EXPECT_THAT(text("respuesta"),
                EndsWith("\nURL Request error. Check internet conection.\nIt is also possible that "
                         "the download server is down, or that we are performing maintenance tasks."));
    EXPECT_EQ(text("textodescarga"), "No preview image");
    press("exit");

    // The details come at once, and the preview after the whole wait.
    server.restore("datosg.php");
    {
        const ServerWait action(shortWait);
        answerLate("capturas/" + shown.picture, 0, action);
        desktop.open<InfoArchivo>(VoteMemory{}, row);
    }
    EXPECT_THAT(text("respuesta"), HasSubstr("\nModels: "));
    runTimers(1s);
    EXPECT_EQ(text("textodescarga"), "Error downloading:  " + shown.picture + "\nPress [OK] or [EXIT] key to back.");
}

TEST_F(CatalogueScreen, OpeningTheCatalogueWaitsForTheServerOnceForItsListingsAndTheNews) {
    {
        const ServerWait action(shortWait);
        answerLate("datosg.php", 1, action);
        // Home first, for the caches, then the category.
        desktop.open<descargasMRV>("21", "Utilities");
        show();
    }
    EXPECT_EQ(text("modo"), " URL Request error. Check internet conection.");
    EXPECT_THAT(server.requests("updates.php"), IsEmpty());
}

TEST_F(CatalogueScreen, TheNewsKeyWaitsForTheServerOnceWithItsRetries) {
    desktop.open<descargasMRV>();
    show();
    server.forgetRequests();
    {
        const ServerWait action(shortWait);
        answerLate("updates.php", 1, action, box::DemoServer::Reply{500, "[*ok*]"});
        press("blue");
    }
    EXPECT_THAT(server.requests("updates.php"), SizeIs(Le(2)));
    EXPECT_EQ(text("text"),
              "URL Request error. Check internet conection.\nIt is also possible that the download server "
              "is down, or that we are performing maintenance tasks.");
}

/// Opens its screens on another session, and fails once when asked to.
class UnreliableSession : public gui::Session {
public:
    explicit UnreliableSession(gui::Session& real) : real(real) {}

    bool failNext = false;

private:
    struct Opener : gui::Session {
        using Session::push;
    };

    gui::Screen& push(const std::function<std::unique_ptr<gui::Screen>()>& build, Reply reply) override {
        if (std::exchange(failNext, false))
            throw std::runtime_error("out of windows");
        return (real.*&Opener::push)(build, std::move(reply));
    }

    gui::Session& real;
};

TEST_F(CatalogueScreen, AnErrorInsideAStepEndsTheInstallAndUnlocksTheKeys) {
    UnreliableSession session(desktop);
    const gui::Screen& catalogue = session.open<descargasMRV>();
    press("down down ok yellow ok");
    session.failNext = true;
    gui::Loop& loop = gui::Loop::instance();
    for (const auto limit = loop.now() + std::chrono::minutes(1); desktop.top() == &catalogue && loop.now() < limit;) {
        if (!loop.fireDueTimer())
            loop.advance(limit, true);
    }
    EXPECT_EQ(text("text"), "Unexpected error!!!\n out of windows");
    press("ok ok");
    EXPECT_TRUE(catalogue.find("listaA")->visible());
}

} // namespace
