/*
 * Drives the screen with an entry's details: each test sets the test server's replies, opens the
 * catalogue, enters a row and compares texts, pixels, files and requests. The row's own fields are
 * shown together with those the server sends for the entry, and the preview is fetched after the
 * screen has opened. That is why tests look once before and once after a short wait. The fetched
 * picture lies in /tmp while its screen is open, so leaving the screen is part of what is checked.
 */
#include "catalogue.h"
#include "common/text.h"

using namespace testing;

namespace {

// Adds measures taken from the drawn pixels, because the texts can't tell whether a bar or a
// picture was really painted.
class Details : public Catalogue {
protected:
    // The strip is one pixel high, so the number of green pixels in it is the bar's width.
    int likesBarWidth() { return pixels({900, 160, 320, 1}, 0x3dce3d); }
    /// Without a preview the picture's place is nearly all window.
    bool showsPicture() { return pixels({605, 195, 620, 348}, 0x182030) < 620 * 348 / 2; }

    const std::string rule = std::string(91, '-') + '\n';
};

TEST_F(Details, TheyShowTheRowAndTheServersFields) {
    // The row feeds the derived values below: 2500000 bytes divided by 1048576 give 2.38 Mb, 1234
    // gets its thousands point, and blue.tar.gz loses its last extension. The & in the id has to
    // reach the server as %26, or it would start another parameter.
    serveListing("", ".id:|:a&b:|:.nombre:|:Bl-fosdar-ue:|:.carpeta:|:Skins:|:.archivo:|:blue.tar.gz:|:"
                     ".fecha:|:15-03-2023:|:.tamano:|:2500000:|:.ndescargas:|:1234:|:.nlikes:|:none:|:");
    open();
    server.forgetRequests();
    // The reply is in Latin-1, where the byte f1 is ñ, and the screen must show it as UTF-8.
    server.setReply("datosg.php", {200, ".categoria:|:Skins:|:.version:|:2:|:.idioma:|:Espa\xf1ol:|:.versionzel:|:7:|:"
                                        ".modelos:|:All:|:.descripcion:|:Two\nlines:|:\n[*ok*]"});
    enter("Blue");
    // This part comes from the row alone, so it is still shown when the server's details fail.
    const std::string known = "Size of file: 2.38 Mb (2500000 bytes)\nUpload Date: Wednesday, 15/March/2023\n"
                              "Number of Downloads: 1.234\nFile name: blue.tar\n";
    EXPECT_EQ(view().title, "Talvoro Downloads - 7.3.001");
    EXPECT_EQ(text("modo"), "        Blue | Skins");
    EXPECT_EQ(text("respuesta"), "Category: Skins\n" + known +
                                     "Version: 2\nLanguages: Español\nCompatibility talvoro: 7\nModels: All\n" + rule +
                                     "Two\nlines");
    EXPECT_EQ(text("key_totg"), "(Unrated)");
    EXPECT_FALSE(view().visible("linver"));
    EXPECT_EQ(text("textodescarga"), "No preview image");
    EXPECT_THAT(server.requests(), ElementsAre(EndsWith("datosg.php?usuario=kwe7735k&plugin=a%26b&py3=1")));

    // With a 404 the screen keeps the row's fields and puts the error where the description would
    // be. The three requests are counted from here.
    server.forgetRequests();
    server.setReply("datosg.php", {404});
    press("exit ok");
    EXPECT_THAT(text("respuesta"), StartsWith(known + rule + "URL Request error."));
    EXPECT_THAT(server.requests(), SizeIs(3));
}

// The bar follows the exact count even where the text is rough: 17 likes read "<20 likes" and
// paint 17 pixels. It stops at 300, as 1284 likes show, and the measured strip of 320 pixels would
// reveal a longer one.
TEST_F(Details, TheyShowTheLikesAndAPngOrJpegPreviewWhichGoesWithTheScreen) {
    struct Case {
        std::string name, file, likes;
        int bar;
        std::string leave;
    };
    write("/etc/dszv", "101,");
    open();
    for (const Case& entry : {Case{"Weather", "/tmp/forecast.png", "152 likes", 152, "ok"},
                              Case{"Blue ring", "/tmp/spinner-blue.png", "<20 likes", 17, "red"},
                              Case{"Aurora", "/tmp/skin-aurora.jpg", "1.284 likes", 300, "info"}}) {
        SCOPED_TRACE(entry.name);
        enter(entry.name);
        EXPECT_EQ(text("key_totg"), entry.likes);
        EXPECT_EQ(likesBarWidth(), entry.bar);
        // The fetch hasn't finished when the screen appears, so the waiting text must be there and
        // the picture's place still empty.
        EXPECT_EQ(text("textodescarga"), "Downloading Image preview\nWait...");
        EXPECT_FALSE(showsPicture());
        wait(1);
        EXPECT_EQ(text("textodescarga"), " ");
        EXPECT_TRUE(showsPicture());
        EXPECT_TRUE(exists(entry.file));
        press(entry.leave);
        EXPECT_EQ(screen(), "descargasMRV");
        EXPECT_FALSE(exists(entry.file));
    }

    server.forgetRequests();
    press("ok");
    EXPECT_EQ(text("key_pos"), "Rating - You like it");
    EXPECT_FALSE(view().visible("key_green"));
    // The screen is left before its preview is asked for, and the wait gives a fetch that was
    // still pending the time to show up as a request.
    press("exit");
    wait(1);
    EXPECT_THAT(server.requests("capturas"), IsEmpty());
}

// A preview gets a single try, unlike an entry's own file, which is asked for again after such a
// silence.
TEST_F(Details, APreviewThatFallsSilentForLongerThanAWaitIsGivenUpAfterOneTry) {
    // Longer than the 10 seconds of a wait, well within the opening's minute.
    server.stall("capturas/forecast.png", std::chrono::seconds(20));
    open();
    enter("Weather");
    wait(1);
    EXPECT_EQ(text("textodescarga"), "Error downloading:  forecast.png\nPress [OK] or [EXIT] key to back.");
    EXPECT_FALSE(showsPicture());
    EXPECT_THAT(server.requests("capturas"), SizeIs(1));
}

TEST_F(Details, APreviewWithoutEndStopsAtThePicturesLimitAndIsDeleted) {
    sampleDownloads("/tmp/skin-aurora.jpg");
    open();
    for (const bool withLength : {false, true}) {
        SCOPED_TRACE(withLength);
        server.endless("capturas/skin-aurora.jpg", endlessCap, withLength);
        enter("Aurora");
        wait(1);
        EXPECT_EQ(text("textodescarga"), "Error downloading:  skin-aurora.jpg\nPress [OK] or [EXIT] key to back.");
        // Exactly 16 MiB shows both sides of the limit: the file may grow up to it and not a byte
        // beyond.
        EXPECT_EQ(largestDownload(), 16 * mebibyte);
        EXPECT_FALSE(exists("/tmp/skin-aurora.jpg"));
        press("exit");
    }
}

TEST_F(Details, APreviewIsDecodedOnlyAsFarAsThatIsSafe) {
    using namespace std::string_literals;
    const std::string jpeg = server.usualReply("capturas/skin-aurora.jpg").body;
    const std::string png = server.usualReply("capturas/forecast.png").body;
    // Another height and width in the frame header. A decoder fills in the data that is missing.
    const auto sized = [&](const std::string& sides) {
        // After the marker ff c0 come two bytes of length and one of precision, so height and
        // width start 5 bytes from the marker, two bytes each with the high one first: 04 38 07 80
        // is 1080 high and 1920 wide.
        return std::string(jpeg).replace(jpeg.find("\xff\xc0") + 5, 4, sides);
    };
    // A PNG has 8 bytes of signature and a header chunk of 25, so position 33 is the first place
    // for another chunk. Width and height lie at 16 to 23.
    const auto afterHeader = [&](const std::string& chunk) { return std::string(png).insert(33, chunk); };
    // A message of one space means that the fetch went well, yet `shown` may still be false when
    // the picture can't be decoded. The picture of 65000x16 has only half the pixels of 1920x1080
    // and is still refused, so each side counts and not just the area.
    struct Case {
        std::string what, picture, message;
        bool shown = false;
    };
    const std::string none = "No preview image";
    open();
    for (const auto& [what, picture, message, shown] : std::vector<Case>{
             {"1920x1080", sized("\x04\x38\x07\x80"), " ", true},
             {"4096x4096", sized("\x10\0\x10\0"s), none},
             {"65000x16", sized("\0\x10\xfd\xe8"s), none},
             {"a PNG of 4096x4096", std::string(png).replace(16, 8, "\0\0\x10\0\0\0\x10\0"s), none},
             {"a file as large as may be", png + std::string((16 << 20) - png.size(), 'x'), " ", true},
             {"a file too large to fetch", png + std::string((16 << 20) - png.size() + 1, 'x'),
              "Error downloading:  skin-aurora.jpg\nPress [OK] or [EXIT] key to back."},
             {"endless scans", jpeg + common::join(std::vector(1000, "\xff\xda"s), ""), none},
             {"a chunk that no pixel needs", afterHeader("\0\0\0\1TEXTx????"s), " ", true},
             {"a chunk of 2 GB", afterHeader("\x7f\0\0\0tEXt"s), " "},
             {"a drawing that begins like a JPEG",
              "\xff\xd8\xff\xc0\x7f\x7f\1\1\1\1\1<svg width='99' height='99'><rect width='99' height='99'/></svg>",
              " "}}) {
        SCOPED_TRACE(what);
        // All pictures go out under one .jpg name, so the PNG rows also show that the content and
        // not the extension chooses the decoder.
        server.setReply("capturas/skin-aurora.jpg", {200, picture});
        enter("Aurora");
        wait(1);
        EXPECT_EQ(text("textodescarga"), message);
        EXPECT_EQ(showsPicture(), shown);
        press("exit");
    }
}

TEST_F(Details, APreviewsNameIsOnlyEverOneFileName) {
    const std::string odd = "-a 'b\" $(touch x); | #?%41 ñ.png";
    server.setReply("capturas/" + odd, server.usualReply("capturas/forecast.png"));
    // The comma in front isn't part of the name: the file asked for and stored is the rest, with
    // its leading dash, quotes, shell signs and ñ.
    server.addEntry({.name = {"Odd"}, .file = "a.ipk", .picture = "," + odd}, "");
    // From /tmp this path would lead to /etc/precious, which must be neither fetched, overwritten
    // nor deleted on leaving. The entry is treated as one without a preview.
    server.addEntry({.name = {"Path"}, .file = "a.ipk", .picture = "../etc/precious"}, "");
    server.addEntry({.name = {"Missing"}, .file = "a.ipk", .picture = "gone.png"}, "");
    write("/etc/precious", "kept");
    open();

    enter("Odd");
    wait(1);
    EXPECT_TRUE(exists("/tmp/" + odd));
    EXPECT_THAT(server.requests("capturas/"), SizeIs(1));
    EXPECT_TRUE(showsPicture());
    press("exit");

    enter("Missing");
    wait(1);
    EXPECT_EQ(text("textodescarga"), "Error downloading:  gone.png\nPress [OK] or [EXIT] key to back.");
    press("exit");

    enter("Path");
    wait(1);
    EXPECT_EQ(text("textodescarga"), "No preview image");
    press("exit");
    EXPECT_THAT(server.requests("precious"), IsEmpty());
    EXPECT_EQ(read("/etc/precious"), "kept");
    // Nothing may be left of the shown picture or of the failed fetch.
    EXPECT_EQ(sh("ls -A /tmp"), "");
}

} // namespace
