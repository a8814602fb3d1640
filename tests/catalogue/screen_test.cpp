#include "browser/descargas_mrv.h"
#include "common/text.h"
#include "host/src/desktop.h"
#include "host/src/loop.h"
#include "served.h"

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
        return dynamic_cast<gui::Label&>(*desktop.top()->find(label)).getText();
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
