// A restore cut short by the power, and the starts that follow it without its stick, its disk or both: each start says
// what waits, the restore is finished once its disk is back, and the stick that flashed stops flashing only once it is
// disarmed.

#include "restore_scenario.h"

namespace {

/// What is away at the starts after the cut, and what the user does in between.
struct Away {
    std::string name;
    bool stick = false;   ///< The armed stick is out; otherwise it is in, and the user has deleted its "force".
    bool disk = false;    ///< The disk with the archive and the log is out.
    int starts = 1;       ///< How many starts pass so.
    bool install = false; ///< The user installs a channel list at each of them.
};

void PrintTo(const Away& away, std::ostream* out) {
    *out << away.name;
}

class CutRestoreWaits : public Restore, public testing::WithParamInterface<Away> {
protected:
    static inline const std::string awayStick = "A USB stick that was set to flash an image isn't plugged in.";
    static inline const std::string waits =
        "A restoration that was cut short waits for the device that holds its backup";
    static inline const std::string installed = "/etc/enigma2/userbouquet.installed.tv";

    /// Cuts the power while the wizard's tar writes the big file, which comes after the settings.
    void cutTheRestore() {
        replaceProgram("/bin/tar", "[ \"$1\" = -xvzf ] || exec /run/box/bin/busybox tar \"$@\"; gunzip -c \"$2\" | "
                                   "head -c 300000 | /run/box/bin/busybox tar -x -C /; kill -9 $PPID");
        press("green");
        EXPECT_THROW(wait(5), box::Failure);
        replaceProgram("/bin/tar", "exec /run/box/bin/busybox tar \"$@\"");
    }

    /// From the first page to the reboot, saying no when asked to try the stick again.
    void restoreWithKeys(bool stickOut) {
        press("green");
        declineExtras();
        press("ok");
        if (stickOut) {
            ASSERT_EQ(screen(), "MessageBox");
            EXPECT_THAT(text("text"), AllOf(StartsWith(awayStick), EndsWith("Try again?")));
            press("down ok");
        }
        ASSERT_EQ(ending(), box::Ending::Reboot);
    }
};

TEST_P(CutRestoreWaits, EachStartSaysWhatWaitsUntilTheRestoreHasRunAndTheStickIsDisarmed) {
    const Away& away = GetParam();
    backUp("/usr/share/enigma2/big.bin", std::string(600000, 'b'));
    pack();
    firstStart();
    cutTheRestore();
    ASSERT_THAT(read(settings), HasSubstr("config.misc.firstrun=false")) << "restored before the cut";
    if (away.stick)
        takeOutStick();
    else
        remove(imageFolder + "force");
    if (away.disk)
        takeOut("hdd");

    for (int start = 1; away.disk && start <= away.starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start) + " without the disk");
        boot();
        ASSERT_EQ(screen(), "MessageBox");
        EXPECT_THAT(text("text"), AllOf(StartsWith(waits), HasSubstr(ownArchive), EndsWith("Keep waiting for it?")));
        EXPECT_FALSE(exists(channels)) << "put back to the new image's";
        press("ok");
        if (away.install) {
            write(installed, "#NAME Installed\n");
            sh("echo config.misc.firstrun=false >>" + settings);
        }
    }
    if (away.disk)
        plugIn("hdd");

    // With its disk, the restore is carried to its end, and the wizard runs whatever the settings say.
    boot();
    ASSERT_EQ(screen(), "FirstUpdate");
    EXPECT_THAT(text("text"), HasSubstr("was cut short"));
    restoreWithKeys(away.stick);
    EXPECT_EQ(read(channels), "#NAME Mine\n");
    EXPECT_EQ(exists(installed), away.install);
    EXPECT_EQ(exists(ownArchive), away.stick) << "the archive keeps its name while its stick may flash again";

    write("/etc/survives", "");
    boot();
    if (away.stick) {
        // Each start says so, and yes disarms the stick once it is plugged in.
        ASSERT_EQ(screen(), "MessageBox");
        EXPECT_THAT(text("text"), AllOf(StartsWith(awayStick), HasSubstr("folder update/demobox on a computer")));
        press("ok");
        ASSERT_EQ(screen(), "MessageBox") << "still out";
        plugInSignedStickWhileRunning();
        press("ok");
        EXPECT_EQ(sh("ls /media/sdb1/update/demobox"), "noforce\n");
        EXPECT_THAT(log(), HasSubstr("\n-> NOFORCE RESTORED"));
        boot();
    }
    wait(60);
    EXPECT_EQ(screen(), "Home");
    EXPECT_TRUE(exists("/etc/survives")) << "flashed again";
    EXPECT_THAT(log(), Not(HasSubstr("\n->ERROR [The backup")));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, CutRestoreWaits,
    testing::Values(
        Away{.name = "StickOut", .stick = true}, Away{.name = "DiskOut", .disk = true},
        Away{.name = "DiskOutTwiceWithAnInstall", .disk = true, .starts = 2, .install = true},
        Away{.name = "BothOut", .stick = true, .disk = true},
        Away{.name = "BothOutTwice", .stick = true, .disk = true, .starts = 2},
        Away{.name = "BothOutTwiceWithAnInstall", .stick = true, .disk = true, .starts = 2, .install = true}),
    [](const auto& row) { return row.param.name; });

/// The parameter says where the user leaves a restore that was cut short: at the start that says it waits for its
/// disk, or in the wizard once the disk is back. Nothing waits afterwards.
class LeftRestore : public Restore, public testing::WithParamInterface<std::string> {};

TEST_P(LeftRestore, IsForgotten) {
    pack();
    firstStart();
    remove(imageFolder + "force");
    replaceProgram("/bin/tar", "[ \"$1\" = -xvzf ] || exec /run/box/bin/busybox tar \"$@\"; kill -9 $PPID");
    press("green");
    EXPECT_THROW(wait(5), box::Failure);
    replaceProgram("/bin/tar", "exec /run/box/bin/busybox tar \"$@\"");
    if (GetParam() == "AtTheStart") {
        takeOut("hdd");
        boot();
        ASSERT_EQ(screen(), "MessageBox");
        press("down ok");
        boot();
        wait(60);
        EXPECT_EQ(screen(), "Home");
        plugIn("hdd");
    } else {
        boot();
        ASSERT_EQ(screen(), "FirstUpdate");
        press("red ok");
        EXPECT_EQ(screen(), "Home");
    }
    write(settings, "config.misc.firstrun=false\n");
    boot();
    wait(60);
    EXPECT_EQ(screen(), "Home") << "left at the start before";
    EXPECT_TRUE(exists(ownArchive));
}

INSTANTIATE_TEST_SUITE_P(User, LeftRestore, testing::Values("AtTheStart", "InTheWizard"),
                         [](const auto& test) { return test.param; });

} // namespace
