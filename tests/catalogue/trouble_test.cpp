/*
 * Runs the catalogue against a demo server that is down, stalls, trickles, or sends rubbish or far
 * too much, and checks that the screens stay usable. The server's behaviour is set before the step
 * that makes the request, and is restored before a retry that should succeed. A failed listing
 * ends in the offer of a retry row. The skin list is treated differently: trouble with it must
 * leave the listing on show and the installed list as it was.
 */
#include "catalogue.h"
#include "common/text.h"

#include <random>

using namespace testing;
using namespace std::chrono_literals;

namespace {

class Trouble : public Catalogue {
protected:
    // The exact list of names also rules out rows left over from an earlier listing.
    void expectRetryOffer() {
        EXPECT_EQ(text("modo"), " URL Request error. Check internet conection.");
        EXPECT_THAT(text("textoinfo"), EndsWith("or that we are performing maintenance tasks."));
        EXPECT_THAT(names(), ElementsAre("<Retry>", "<Enigma2 downloads>"));
    }

    // Leaves the outcome to the caller, since the server may still be down. The notice must show
    // first, and the wait gives the new request time to end.
    void retry() {
        enter("<Retry>");
        EXPECT_EQ(text("text"), "Retring server conection...");
        wait(5);
    }
};

TEST_F(Trouble, AServerThatIsDownGivesTheRetryRowUntilItIsBack) {
    server.goDown();
    open();
    expectRetryOffer();
    // The news key fails too while the server is down, and its message has to be closed before the
    // retry row can be entered.
    press("blue");
    EXPECT_THAT(text("text"), StartsWith("URL Request error. Check internet conection.\nIt is also possible"));
    press("ok");
    retry();
    expectRetryOffer();

    server.comeBack();
    retry();
    EXPECT_EQ(text("modo"), "  Home :: Recent Downloads");
    EXPECT_FALSE(view().visible("textoinfo"));
    EXPECT_TRUE(exists("/etc/updates.txt")) << "The news are fetched as soon as the screen shows again";
}

TEST_F(Trouble, AServerThatFallsSilentForLongerThanAWaitIsGivenUpOn) {
    open();
    // Longer than the 10 seconds of a wait, well within the reload's minute.
    server.stall("datosg.php", 20s);
    // The first listing came before the stall was set, so it is this reload that runs into it.
    press("yellow");
    expectRetryOffer();
    server.restore("datosg.php");
    retry();
    EXPECT_THAT(names(), Contains("Aurora HD | Skins"));
}

TEST_F(Trouble, ASkinListThatStallsOrTricklesLeavesTheMinuteToTheListing) {
    const std::string path = "screenshd/skin_list.conf";
    const std::string list = plugins + "morvoMenu/skin_list.conf";
    open();
    // printf uses its format again for each argument, so this appends two lines, one for enable
    // and one for ready.
    sh("printf 'config.plugins.lorbmaster.%s=true\\n' enable ready >>/etc/enigma2/settings");
    const std::string before = read(list);
    // The trickle takes more than the minute, and never leaves a wait without news.
    for (const auto& slowDown :
         std::vector<std::function<void()>>{[&] { server.stall(path); }, [&] { server.trickle(path, 1s); }}) {
        // A complete list with its closing mark, so only its slowness can keep it from being
        // installed.
        server.setReply(path, {200, std::string(100, '#') + "#end"});
        slowDown();
        open();
        EXPECT_EQ(text("modo"), "  Home :: Recent Downloads");
        EXPECT_THAT(server.requests("updates.php"), Not(IsEmpty()));
        EXPECT_EQ(read(list), before);
        server.restore(path);
    }
}

TEST_F(Trouble, ASkinListStopsAtItsLimitAndWhatIsRefusedIsDeleted) {
    const std::string path = "screenshd/skin_list.conf";
    const std::string download = "/tmp/skin_list.conf";
    const std::string list = plugins + "morvoMenu/skin_list.conf";
    // A refused download is gone by the time the screen can be checked, so its size has to be
    // followed while it grows.
    sampleDownloads(download);
    write("/etc/enigma2/settings", "config.plugins.lorbmaster.enable=true\nconfig.plugins.lorbmaster.ready=true\n");
    const std::string before = read(list);
    // Exactly 4 MiB, the mark included: the largest list that is taken. One more byte gets it
    // refused.
    const std::string whole = std::string(4 * mebibyte - 4, '#') + "#end";
    // `largest` is the most that the download file held. It stays at 4 MiB when 56 MiB are on
    // offer, as the transfer stops at the limit, while the five bytes of "skin\n" arrive whole and
    // are refused for want of the mark.
    const auto expectRefused = [&](std::uint64_t largest) {
        open();
        EXPECT_EQ(text("modo"), "  Home :: Recent Downloads");
        EXPECT_EQ(largestDownload(), largest);
        EXPECT_FALSE(exists(download));
        EXPECT_EQ(read(list), before);
        server.restore(path);
    };
    for (const bool withLength : {false, true}) {
        SCOPED_TRACE(withLength);
        server.endless(path, endlessCap, withLength);
        expectRefused(4 * mebibyte);
    }
    // Too large by much or by one byte, and without the mark.
    for (const auto& [body, largest] : std::vector<std::pair<std::string, std::uint64_t>>{
             {whole + std::string(52 * mebibyte, '\n'), 4 * mebibyte}, {whole + '\n', 4 * mebibyte}, {"skin\n", 5}}) {
        SCOPED_TRACE(body.size());
        server.setReply(path, {200, body});
        expectRefused(largest);
    }

    server.setReply(path, {200, whole});
    open();
    // Unlike a refused download, one that is accepted stays in /tmp after it has been installed.
    EXPECT_EQ(read(download), whole);
    EXPECT_EQ(read(list), whole);
}

TEST_F(Trouble, RubbishGivesTheRetryRowWhichAsksForTheSameFolder) {
    open();
    // Neither the mark nor the status is enough alone: the replies have no mark, nothing at all, a
    // stray UTF-8 continuation byte, an error mark beside the good one, and a status of 500 with
    // the mark in place.
    for (const box::DemoServer::Reply& rubbish : std::vector<box::DemoServer::Reply>{{200, "<html>Welcome</html>"},
                                                                                     {200, ""},
                                                                                     {200, "\x81\n[*ok*]"},
                                                                                     {200, "[*error*]\n[*ok*]"},
                                                                                     {500, "\n[*ok*]"}}) {
        SCOPED_TRACE(rubbish.body);
        press("3");
        enter("Plugins");
        // Set only now, so that the way down to Plugins works and the request for Utilities is the
        // one that fails.
        server.setReply("datosg.php", rubbish);
        enter("Utilities");
        expectRetryOffer();
        server.restore("datosg.php");
        retry();
        EXPECT_THAT(names(), Contains("Kitchen timer"));
        // The failed try must not count as a step: a single <Back> leads to the folder above.
        enter("<Back>");
        EXPECT_THAT(names(), Contains("Sticky notes"));
    }
}

TEST_F(Trouble, TenThousandEntriesShowButWhatIsTooLargeIsNoAnswer) {
    const auto lines = [](std::size_t count, const std::string& line) {
        return common::join(std::vector(count, line), "\n");
    };
    // The mark is there, so the size alone makes this no answer.
    server.setReply("updates.php", {200, std::string(200000, '\n') + "[*ok*]"});
    open();
    press("blue");
    EXPECT_THAT(text("text"), StartsWith("URL Request error."));
    press("ok");
    server.restore("updates.php");

    // Each listing is too much in its own way: 20000 lines, 12000 split between folders and files,
    // one line of 40000 characters, and 5 MB in 500 lines. The last has only 1.5 MB, less than the
    // 3.25 MB accepted below, but its bytes aren't valid UTF-8.
    for (const auto& [folders, files] :
         std::vector<std::pair<std::string, std::string>>{{"", lines(20000, "abcdef")},
                                                          {lines(6000, "abcdef"), lines(6000, "abcdef")},
                                                          {"", std::string(40000, 'x')},
                                                          {"", lines(500, std::string(10000, 'x'))},
                                                          {"", lines(500, std::string(3000, '\x80'))}}) {
        SCOPED_TRACE(files.size());
        serveListing(folders, files);
        press("yellow");
        expectRetryOffer();
    }

    serveListing("", lines(10000, ".id:|:7:|:.nombre:|:" + std::string(300, 'n') + ":|:\n"));
    retry();
    // The 10000 entries and the two rows that stand above them.
    EXPECT_THAT(names(), SizeIs(10002));
    press("up ok");
    EXPECT_THAT(text("respuesta"), HasSubstr("URL Request error.")) << "That much is too large for details";
}

TEST_F(Trouble, NoReplyBreaksTheScreens) {
    // Among these are the largest 64-bit integer, a number beyond a double's range, a date that
    // doesn't exist and a cut UTF-8 sequence. The string with the NUL needs its length, as it
    // would otherwise end after the "a".
    const std::vector<std::string> values{"",           "x",          "-1",           "9223372036854775807",    "1e400",
                                          "31-02-2025", "01-01-9999", "../../x",      std::string("a\0b", 3),   "%s%n",
                                          " | ",        "/*/",        "\xe1\x80\r\t", std::string(5000, '\xf1')};
    // The seed is fixed and the engine's sequence is set by the standard, so a failure comes back
    // with the same values.
    std::mt19937 random(1);
    const auto fields = [&](std::initializer_list<std::string> keys) {
        std::string line;
        for (const std::string& key : keys)
            line += '.' + key + ":|:" + values[random() % values.size()] + ":|:";
        return line;
    };
    std::string folders = fields({"categoria", "version", "idioma", "imagen", "descripcion"});
    std::string files;
    for (int i = 0; i < 25; ++i) {
        folders += '\n' + fields({"id", "nombre", "numero"});
        // Only the codes are sound, 2 to 26, and each is used once.
        files += ".id:|:" + std::to_string(i + 2) +
                 ":|:" + fields({"nombre", "carpeta", "archivo", "fecha", "nlikes", "ndescargas", "tamano", "idcat"}) +
                 '\n';
    }
    serveListing(folders, files);
    open();
    press("down");
    for (int i = 0; i < 25; ++i) {
        press("down green ok ok");
        receiver().frame();
        press("ok");
        ASSERT_EQ(screen(), "InfoArchivo") << i;
        receiver().frame();
        press("exit");
    }
    press("3");
    for (int i = 0; i < 25; ++i) {
        press("right down ok");
        receiver().frame();
        // A row here can be a folder or an entry, so both screens are right.
        ASSERT_THAT(screen(), AnyOf("descargasMRV", "InfoArchivo")) << i;
    }
}

} // namespace
