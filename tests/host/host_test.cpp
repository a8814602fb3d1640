#include "common/files.h"
#include "common/process.h"
#include "gui/dialogs.h"
#include "host/src/desktop.h"
#include "host/src/loop.h"
#include "suite/services.h"

#include <gmock/gmock.h>

namespace {

using namespace gui;
using namespace std::chrono_literals;
using testing::ElementsAre;

/// A screen that writes its life into a diary.
class Probe : public Screen {
public:
    Probe(Session& session, std::vector<std::string>& diary)
        : Screen(session, "Probe",
                 R"(<screen size="400,200"><widget name="list" size="400,60" itemHeight="30"/>
                    <widget name="picture" size="9,9" pixmap="missing.png"/></screen>)"),
          diary(diary) {
        add<Pixmap>("picture");
        list.setTexts({"a", "b", "c", "d", "e"});
    }
    ~Probe() override { diary.emplace_back("destroyed"); }

    std::vector<std::string>& diary;
    MenuList& list = add<MenuList>("list");
};

class Host : public testing::Test {
protected:
    Host() {
        loop.dispatch([&] { desktop.open<Probe>(homeDiary); });
    }

    Probe& openProbe() {
        loop.dispatch([&] { desktop.open<Probe>(diary); });
        return dynamic_cast<Probe&>(*desktop.top());
    }

    void pass(Loop::Time span) {
        for (const auto end = loop.now() + span; loop.fireDueTimer() || loop.now() < end;)
            loop.advance(end, true);
    }

    void press(std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            desktop.press(key);
    }

    Callback note(const std::string& what) {
        return [this, what] { diary.push_back(what); };
    }

    Loop& loop = Loop::instance();
    std::vector<std::string> diary;
    std::vector<std::string> homeDiary;
    Desktop desktop;
};

TEST_F(Host, AClosedScreenLivesUntilItsQuestionIsAnswered) {
    Probe& probe = openProbe();
    loop.dispatch([&] {
        desktop.openWithCallback<MessageBox>([&](bool yes) { probe.diary.emplace_back(yes ? "yes" : "no"); }, "Sure?",
                                             MessageBox::TYPE_YESNO,
                                             MessageOptions{.timeout = 6, .defaultAnswer = false});
        probe.close();
        probe.close();
    });
    pass(5s);
    EXPECT_THAT(diary, ElementsAre());
    pass(1s);
    EXPECT_THAT(diary, ElementsAre("no", "destroyed"));
}

TEST_F(Host, ATimerMayDestroyItselfAndIgnoresTheCalendar) {
    std::unique_ptr<eTimer> timer;
    timer = std::make_unique<eTimer>([&, word = std::string(100, 'x')] {
        timer = std::make_unique<eTimer>(note("second"));
        timer->start(1s);
        diary.push_back(word.substr(99));
    });
    timer->startLongTimer(3600s);
    std::make_unique<eTimer>(note("destroyed timer"))->start(1s);
    loop.setDate(wallTime() + 1000000);
    pass(3599s);
    EXPECT_THAT(diary, ElementsAre());
    pass(2s);
    EXPECT_THAT(diary, ElementsAre("x", "second"));
}

TEST_F(Host, AnExceptionIsShownAndTheGuiGoesOn) {
    Probe& probe = openProbe();
    const ActionMap keys(probe, {"ColorActions"}, {{"red", [] { throw std::runtime_error("broken"); }}});
    press({"red"});
    EXPECT_EQ(dynamic_cast<Label&>(*desktop.top()->find("text")).getText(), "broken");

    probe.onShow.emplace_back([] { throw std::runtime_error("broken show"); });
    press({"ok"});
    EXPECT_EQ(desktop.top()->getTitle(), "Unexpected error");
    press({"ok"});
    EXPECT_EQ(desktop.top(), &probe);

    std::vector<std::uint32_t> pixels(std::size_t{1280} * 720);
    EXPECT_NO_THROW(desktop.paint(Canvas(pixels.data(), {1280, 720}))) << "a missing picture draws nothing";
}

TEST_F(Host, KeysGoByPriorityThenByOrderThenToTheList) {
    Probe& probe = openProbe();
    const ActionMap late(probe, {"ColorActions"}, {{"red", note("late red")}, {"blue", note("late blue")}});
    const ActionMap first(probe, {"SetupActions", "ColorActions"}, {{"red", note("red")}, {"green", note("green")}},
                          -2);
    const HelpableActionMap second(probe, "ColorActions", {{"red", note("second red"), "Help"}}, -2);
    press({"red", "green", "blue", "down", "right"});
    EXPECT_THAT(diary, ElementsAre("red", "green", "late blue"));
    EXPECT_EQ(probe.list.getSelectedIndex(), 3);
}

TEST_F(Host, ANotificationWaitsForTheHomeMenu) {
    Probe& probe = openProbe();
    loop.dispatch([&] {
        Notifications::AddNotificationWithID("dropped", [&](Session&) { diary.emplace_back("dropped"); });
        Notifications::AddNotificationWithID("kept", [&](Session&) { diary.emplace_back("kept"); });
        Notifications::RemovePopup("dropped");
    });
    EXPECT_THAT(diary, ElementsAre());
    loop.dispatch([&] { probe.close(); });
    EXPECT_THAT(diary, ElementsAre("destroyed", "kept"));
}

TEST_F(Host, AContainerReportsOnlyWhileItLives) {
    std::unique_ptr<eConsoleAppContainer> container;
    container = std::make_unique<eConsoleAppContainer>(
        [&](std::string_view output) {
            container.reset();
            diary.emplace_back(output);
        },
        [&](int) { diary.emplace_back("closed"); });
    EXPECT_NE(container->execute({"no-such-program"}), 0);
    ASSERT_EQ(container->execute({"echo", "hello"}), 0);
    pass(1h);
    EXPECT_THAT(diary, ElementsAre("hello\n"));
}

TEST_F(Host, AContainerGivesOnlyWhatAProgramSaysOnStandardErrorWhenAsked) {
    std::string output;
    eConsoleAppContainer container([&](std::string_view bytes) { output += bytes; },
                                   [&](int) { diary.push_back(std::exchange(output, {})); });
    const std::vector<std::string> talker{"sh", "-c", "echo said; echo complained >&2"};
    ASSERT_EQ(container.execute(talker), 0);
    pass(1h);
    ASSERT_EQ(container.execute(talker, eConsoleAppContainer::Streams::Errors), 0);
    pass(1h);
    EXPECT_THAT(diary, ElementsAre("said\ncomplained\n", "complained\n"));
}

TEST_F(Host, EachOpkgCommandEndsWithOneEvent) {
    OpkgComponent opkg;
    opkg.addCallback([&](auto event) { diary.emplace_back(event == OpkgComponent::EVENT_DONE ? "done" : "error"); });
    opkg.startCmd(OpkgComponent::CMD_UPDATE);
    pass(1h);
    opkg.startCmd(OpkgComponent::CMD_INSTALL, {{"package", "nothing"}});
    pass(1h);
    opkg.startCmd(OpkgComponent::CMD_INSTALL, {{"package", "nothing; sleep 1000"}});
    opkg.stop();
    opkg.cmdFinished(-1);
    pass(1h);
    EXPECT_THAT(diary, ElementsAre("done", "error", "done"));
}

TEST_F(Host, SavingASettingLeavesTheOtherLinesAlone) {
    const std::string file = "/etc/enigma2/settings";
    ASSERT_TRUE(common::writeFile(file, "# \xff\r\nconfig.misc.firstrun=true\nconfig.other=1"));
    config::find("config.misc.firstrun")->setValue("false");
    EXPECT_TRUE(config::isChanged("config.misc.firstrun"));
    EXPECT_TRUE(config::save("config.misc.firstrun"));
    EXPECT_TRUE(config::save("config.osd.language"));
    EXPECT_EQ(common::readFile(file),
              "# \xff\r\nconfig.misc.firstrun=false\nconfig.other=1\nconfig.osd.language=en_GB\n");

    ASSERT_TRUE(common::run({"chmod", "0", file}).ok());
    EXPECT_FALSE(config::save("config.osd.language")) << "what can't be read must not be replaced";
}

TEST_F(Host, TheKeyboardTypesWithTheRemote) {
    loop.dispatch([&] {
        desktop.openWithCallback<suite::mrvVirtualKeyboard>(
            [&](const std::optional<std::string>& text) { diary.push_back(text.value_or("nothing")); }, "Search", "añ");
    });
    press({"red", "right", "ok", "down", "right", "blue", "ok", "7", "green"});
    EXPECT_THAT(diary, ElementsAre("abÑ7"));
}

} // namespace
