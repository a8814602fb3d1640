#include "files.h"
#include "registration.h"
#include "system/state.h"

using namespace newfirms;
using Descriptor = gui::PluginDescriptor;

namespace {

std::vector<Descriptor> descriptors() {
    std::vector<Descriptor> offered;
    addDescriptors(offered);
    return offered;
}

TEST(UpdaterRegistration, OffersTheUpdaterInThePluginListAndTheExtendedMenu) {
    state().firstrun.value = false;
    put("/media/usb/backup/" + state().backupfile);
    const auto offered = descriptors();
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[1].where, Descriptor::WHERE_PLUGINMENU);
    const auto& hook = std::get<gui::MenuHook>(offered[0].fnc);
    EXPECT_EQ(hook("extended").at(0).key, "Talvoronewfirms");
    EXPECT_TRUE(hook("setup").empty());
    EXPECT_FALSE(common::fileExists("/tmp/TalvoronewFirmsPath.log"));
}

TEST(UpdaterRegistration, OffersTheWizardAtAFirstOrForcedStartWithAnArchive) {
    state().firstrun.value = true;
    EXPECT_EQ(descriptors().size(), 2);
    EXPECT_EQ(common::readFile("/tmp/TalvoronewFirmsPath.log"), "/media/hdd/::/media/hdd/backup/\n");

    put("/media/usb/backup/Talvorobackup.tar.gz");
    const Descriptor wizard = descriptors().at(2);
    EXPECT_EQ(std::get<gui::Wizard>(wizard.fnc).priority, 1);
    EXPECT_TRUE(wizard.needsRestart);
    EXPECT_EQ(common::readFile("/tmp/TalvoronewFirmsPath.log"), "/media/usb/::/media/usb/backup/\n");

    state().firstrun.value = false;
    put(forceWizardFile);
    EXPECT_EQ(descriptors().size(), 3);
}

} // namespace
