/*
 * Checks how the wizard reinstalls the packages that the old image listed in /etc/plugins: which
 * it offers, which it installs, and how failures reach the screen and the log. The tests steer a
 * small opkg script through files in /tmp, and it notes its install calls there. A test first
 * brings the wizard to the list with offer, then ticks and starts by key, and reads the outcome
 * from the closing text and the log.
 */
#include "restore_scenario.h"

namespace {

/// With an opkg that notes each install's arguments, and that fails or hangs on packages named so.
class Reinstall : public Restore {
protected:
    Reinstall() {
        // While /tmp/feeds-hang exists, update waits; with /tmp/feeds-down it returns a failure.
        // Two packages count as installed, xabc and enigma2-plugin-extensions-there. An install
        // puts each argument in its own angle brackets, so a name split at a blank would show, and
        // then fails with 255 or waits for /tmp/go, depending on the package name.
        replaceProgram("/usr/bin/opkg", R"(case "$1" in
update) while [ -e /tmp/feeds-hang ]; do usleep 5000; done; [ ! -e /tmp/feeds-down ] ;;
list-installed) printf 'xabc - 1.0\nenigma2-plugin-extensions-there - 2.0\n' ;;
install) printf '<%s>' "$@" >>/tmp/installs; echo >>/tmp/installs
    case "$*" in *fails*) exit 255 ;; *hangs*) until [ -e /tmp/go ]; do usleep 5000; done ;; esac ;;
esac)");
    }

    void offer(const std::string& pluginList) {
        backUp("/etc/plugins", pluginList);
        pack();
        firstStart();
        restoreUntil("Detected the following plugins");
    }

    /// Declines the extra plugins, and gives the wizard's last text.
    std::string closingText() {
        until("Extra Plugins?");
        press("ok");
        return text("text");
    }

    /// The log from the start of the reinstall on.
    std::string installLog() const {
        const std::string heading = "\n\n **** INSTALLING PLUGINS ****\n";
        const std::string whole = log();
        // Without the heading the whole log is returned, so a failed comparison shows what was
        // logged instead.
        return whole.substr(whole.find(heading) == std::string::npos ? 0 : whole.find(heading) + heading.size());
    }
};

TEST_F(Reinstall, OffersWhatTheNewImageLacksByWholeNames) {
    // The installed xabc must not hide abc, nor the left-out tbs driver hide turbo. The empty line
    // is skipped, a CR doesn't keep a name from matching, and the last line counts without a line
    // break.
    offer("abc\nxabc\n\nenigma2-plugin-extensions-there\r\nenigma2-plugin-drivers-dvb-usb-tbs\n"
          "enigma2-plugin-drivers-dvb-usb-turbo\nenigma2-plugin-extensions-last");
    EXPECT_THAT(rows("list"), ElementsAre("abc", "drivers-dvb-usb-turbo", "extensions-last"));
    EXPECT_EQ(text("key_red"), "Toggle All");
    // The list must not time out and start by itself.
    wait(1000);
    EXPECT_TRUE(view().visible("list"));
}

TEST_F(Reinstall, OffersInstalledPackagesTooWhenForced) {
    write("/etc/forzar-Talvoro.info", "");
    offer("xabc\nenigma2-plugin-drivers-dvb-usb-tbs\n");
    EXPECT_THAT(rows("list"), ElementsAre("xabc"));
}

TEST_F(Reinstall, InstallsWhatStaysTicked) {
    offer("one\ntwo\nthree\nfour\n");
    // All four start ticked. The first ok unticks one, the cursor goes down to four and back up to
    // three, and the second ok unticks that.
    press("ok down down down up ok"); // two and four
    // Red inverts each tick instead of setting all alike.
    press("red yellow");              // one and three
    press("down ok exit green");      // two alone
    EXPECT_THAT(closingText(), Not(HasSubstr("ERROR")));
    EXPECT_EQ(installLog(), " Installing two\n **** PLUGINS INSTALLED ****\n");
}

TEST_F(Reinstall, InstallsNothingWhenNothingIsTicked) {
    offer("one\ntwo\n");
    press("red green");
    EXPECT_EQ(text("text"), "Do you want to Install Talvoro Extra Plugins?");
    press("ok");
    EXPECT_THAT(text("text"), EndsWith("Completed. Sytem will be restarted...."));
    EXPECT_THAT(log(), Not(HasSubstr("INSTALLING")));
}

TEST_F(Reinstall, GoesOnAfterAPackageThatFailsOrIsGivenUp) {
    offer("enigma2-plugin-fails\nenigma2-plugin-hangs\nhangs-last\n");
    press("green");
    until("Installing hangs");
    // Two of three packages, cut down from 66.7. The failed first one doesn't stop the second.
    EXPECT_EQ(text("percent"), "66%");
    EXPECT_THAT(rows("errors"), ElementsAre("ERROR installing fails"));
    // These keys must not disturb a running install; only exit gives up the current package, and
    // the next one starts.
    press("red green ok");
    EXPECT_EQ(text("process"), "Installing hangs");

    press("exit");
    EXPECT_EQ(text("process"), "Installing hangs-last");
    EXPECT_EQ(text("percent"), "100%");
    EXPECT_THAT(rows("errors"), ElementsAre("ERROR installing fails", "ERROR installing hangs"));

    press("exit");
    ASSERT_EQ(screen(), "MessageBox");
    EXPECT_THAT(closingText(), HasSubstr("\nERROR installing fails, hangs, hangs-last\n"));
    EXPECT_EQ(installLog(), " Installing enigma2-plugin-fails\n ERROR Installing enigma2-plugin-fails\n"
                            " Installing enigma2-plugin-hangs\n ERROR Installing enigma2-plugin-hangs\n"
                            " Installing hangs-last\n ERROR Installing hangs-last\n **** PLUGINS INSTALLED ****\n");
}

TEST_F(Reinstall, InstallsNothingWhenTheFeedsAreDown) {
    offer("one\ntwo\nthree\n");
    sh("touch /tmp/feeds-down");
    // The ok unticks one, so the errors name only two and three. No install is tried after the
    // failed update.
    press("ok green");
    until("Extra Plugins?");
    EXPECT_THAT(text("text"), StartsWith("ERROR installing two, three\n"));
    EXPECT_THAT(closingText(), HasSubstr("\nERROR installing two, three\n"));
    EXPECT_EQ(installLog(), " OPKG UPDATE ERROR\n ERROR Installing two\n ERROR Installing three\n");
}

TEST_F(Reinstall, GivesUpFeedsThatHangAndNamesAsManyPackagesAsFit) {
    std::string packages;
    for (int number = 10; number < 90; ++number)
        packages += "enigma2-plugin-extensions-number" + std::to_string(number) + '\n';
    offer(packages);
    sh("touch /tmp/feeds-hang");
    press("green exit");
    // Four of the 80 names fit, and the other 76 are only counted. The log still names them, down
    // to number89.
    const std::string failures =
        "ERROR installing extensions-number10, extensions-number11, extensions-number12, extensions-number13 and 76 more";
    ASSERT_EQ(text("text"), failures + "\n\nDo you want to Install Talvoro Extra Plugins?");
    EXPECT_THAT(closingText(), HasSubstr(failures + "\n\nCompleted."));
    EXPECT_THAT(log(), EndsWith(" ERROR Installing enigma2-plugin-extensions-number89\n"));
}

TEST_F(Reinstall, HandsEachLineToOpkgAsOneArgumentThatIsNoOption) {
    offer("--force-removal-of-essential-packages\nit's $(touch /tmp/ran); x *\n");
    press("green");
    until("Extra Plugins?");
    // The -- ends opkg's options, so a line that starts with dashes is taken as a package name.
    // Blanks, quotes and $( ) arrive unchanged because no shell interprets the line.
    EXPECT_EQ(sh("cat /tmp/installs"), "<install><--force-overwrite><--><--force-removal-of-essential-packages>\n"
                                       "<install><--force-overwrite><--><it's $(touch /tmp/ran); x *>\n");
    EXPECT_THAT(log(), HasSubstr(" Installing it's $(touch /tmp/ran); x *\n"));
}

} // namespace
