// What no key and no file can show: stray events of the package manager, and the live settings.

#include "restore/first_update.h"

#include "common/files.h"
#include "common/process.h"
#include "host/src/desktop.h"
#include "host/src/loop.h"

#include <gmock/gmock.h>

namespace newfirms {
namespace {

using namespace std::chrono_literals;

/// A wizard that has restored and reinstalled, and asks about the extra plugins.
class WizardAtItsEnd : public testing::Test {
protected:
    void SetUp() override {
        // The archive holds only the list of plugins. The skin setting is written straight to the
        // box's settings file, after whatever was loaded before.
        ASSERT_TRUE(common::runShell("echo openvpn >/etc/plugins && echo 'config.plugins.menu.skin = blue' "
                                     ">>/etc/enigma2/settings && mkdir -p /media/hdd/backup && "
                                     "tar -czf /media/hdd/backup/Talvorobackup.tar.gz -C / etc/plugins")
                        .ok());
        wizard = &session.open<FirstUpdate>();
        runUntil([&] { return wizard->find("list")->visible(); });
        session.press("green");
        // Another screen on top of the wizard is the question about the extra plugins.
        runUntil([&] { return session.top() != wizard; });
    }

    // Fires the timers that are due and otherwise moves the loop's clock on, for at most 100
    // seconds of that clock. A failed ASSERT leaves only this function, so the caller goes on with
    // its next line.
    static void runUntil(const std::function<bool()>& reached) {
        gui::Loop& loop = gui::Loop::instance();
        const auto limit = loop.now() + 100s;
        while (!reached() && loop.now() < limit) {
            if (!loop.fireDueTimer())
                loop.advance(limit, true);
        }
        ASSERT_TRUE(reached());
    }

    gui::Desktop session;
    FirstUpdate* wizard = nullptr;
};

TEST_F(WizardAtItsEnd, IgnoresFurtherEventsOfThePackageManager) {
    const UpdaterLog log("/media/hdd/backup/");
    const auto before = common::readFile(log.path());
    // Makes sure that the installation has ended, so that the events below really come too late.
    ASSERT_THAT(before.value_or(""), testing::EndsWith(" Installing openvpn\n **** PLUGINS INSTALLED ****\n"));

    wizard->ipkgCallback(gui::OpkgComponent::EVENT_DONE);
    wizard->ipkgCallback(gui::OpkgComponent::EVENT_ERROR);
    EXPECT_EQ(common::readFile(log.path()), before);
    // A single ok uncovers the wizard only if the late events didn't open a second question.
    session.press("ok");
    EXPECT_EQ(session.top(), wizard) << "one question was open";
}

TEST_F(WizardAtItsEnd, HandsTheRestoredSkinSettingsToThePlugins) {
    // Declared with grey as the default and held by reference, so the value read from the file is
    // seen here after ok.
    const auto& skin = gui::config::declare("config.plugins.menu.skin", gui::ConfigText("grey"));
    session.press("ok");
    EXPECT_EQ(skin.value, "blue");
}

} // namespace
} // namespace newfirms
