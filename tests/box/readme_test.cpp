#include "box/server/demo_server.h"
#include "support/scenario.h"

namespace {

using ThingsToTry = Scenario;

TEST_F(ThingsToTry, EveryDemoPluginComesBackAfterTheUpdate) {
    const box::DemoServer server;
    options.server = server.address();
    boot();
    select("Talvoro Downloads");
    press("ok");
    until("Weather forecast");
    select("Weather forecast");
    press("ok yellow ok");
    until("Installation Completed");
    press("ok ok exit ok");
    sh("cd /tmp; for name in cafe-radio kitchen-timer music-library sticky-notes; do wget -q " + server.address() +
       "/DescargasFirm/Talvoro/descargas/$name.ipk && opkg install ./$name.ipk || exit; done");
    const std::string installed = sh("opkg list-installed");

    select("Talvoro updates wizard");
    press("ok green green");
    until("Press [GREEN] for reboot");
    press("green");
    wait(10);
    ASSERT_EQ(ending(), box::Ending::Reboot);
    boot();
    until("Detected the following plugins");
    EXPECT_THAT(rows("list"), testing::AllOf(testing::SizeIs(5), testing::Contains("extensions-forecast")));
    press("green");
    until("Extra Plugins?");
    EXPECT_EQ(text("text"), "Do you want to Install Talvoro Extra Plugins?");
    EXPECT_EQ(sh("opkg list-installed"), installed);
}

} // namespace
