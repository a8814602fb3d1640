#include "box/server/demo_server.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "support/scenario.h"

#include <sys/stat.h>
#include <unistd.h>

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

/// The packages that ./run and ./test need, as the set-up script installs them: with a package query that says what is
/// there, programs in place of the package manager and of sudo that note how they were called, or no sudo at all. It
/// runs as an ordinary user, and as root when the test is root.
TEST(TheTwoCommands, AMissingPackageIsInstalledOrNamedWithHowToInstallIt) {
    struct Case {
        bool root, sudo;
        std::string status; ///< What the package query says of cmake.
        std::string errors, called;
        int exit;
    };
    const std::string folder = common::trim(common::runShell("mktemp -d /tmp/setup.XXXXXX").output);
    const std::string stubs = folder + "/bin";
    const std::string called = folder + "/called";
    ASSERT_TRUE(common::runShell("mkdir " + stubs + " && for tool in grep id env; do ln -s \"$(command -v $tool)\" " +
                                 stubs + "; done && cp " + SETUP_SCRIPT + " " + folder + " && chmod -R a+rX " + folder)
                    .ok());
    const auto stub = [&](const std::string& name, const std::string& script) {
        common::writeFile(stubs + "/" + name, "#!/bin/sh\n" + script + "\n");
        chmod((stubs + "/" + name).c_str(), 0755);
    };
    stub("apt-get", "echo \"apt-get $*\" >>" + called);
    const std::string update = "apt-get update -qq\n";
    const std::string install = "apt-get install -y -qq --no-install-recommends cmake\n";
    const std::string withSudo = "sudo env DEBIAN_FRONTEND=noninteractive ";
    for (const auto& [root, sudo, status, errors, calls, exit] : std::vector<Case>{
             {false, false, "config-files",
              "These Debian packages are missing: cmake\n"
              "There is no sudo to install them with, so install them as root (su - gets "
              "you there):\n    apt-get install --no-install-recommends cmake\n"
              "and then start this command again.\n",
              "", 1},
             {false, false, "installed", "", "", 0},
             {false, true, "not-installed", "Installing cmake\n", "sudo " + update + withSudo + install, 0},
             {true, false, "config-files", "Installing cmake\n", update + install, 0}}) {
        if (root && geteuid() != 0)
            continue;
        SCOPED_TRACE(std::string(root ? "root" : "a user") + (sudo ? " with sudo, cmake " : " without sudo, cmake ") +
                     status);
        stub("dpkg-query", "echo 'installed g++'; echo '" + status + " cmake'");
        common::removeFile(stubs + "/sudo");
        if (sudo)
            stub("sudo", "echo \"sudo $*\" >>" + called);
        common::writeFile(called, "");
        chmod(called.c_str(), 0666);
        const std::string user = root || geteuid() != 0 ? "" : "setpriv --reuid=70000 --regid=70000 --clear-groups ";
        const auto result = common::runShell(user + "env -i PATH=" + stubs + " /bin/bash -c 'set -euo pipefail; . " +
                                             folder + "/setup.sh; install_packages g++ cmake' 2>&1");
        EXPECT_EQ(result.output, errors);
        EXPECT_EQ(result.status, exit);
        EXPECT_EQ(common::readFile(called), calls);
    }
    common::runShell("rm -rf " + folder);
}

} // namespace
