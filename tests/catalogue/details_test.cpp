#include "catalogue.h"

using namespace testing;

namespace {

class Details : public Catalogue {
protected:
    int likesBarWidth() { return pixels({900, 160, 320, 1}, 0x3dce3d); }
    /// Without a preview the picture's place is nearly all window.
    bool showsPicture() { return pixels({605, 195, 620, 348}, 0x182030) < 620 * 348 / 2; }

    const std::string rule = std::string(91, '-') + '\n';
};

TEST_F(Details, TheyShowTheRowAndTheServersFields) {
    serveListing("", ".id:|:a&b:|:.nombre:|:Bl-fosdar-ue:|:.carpeta:|:Skins:|:.archivo:|:blue.tar.gz:|:"
                     ".fecha:|:15-03-2023:|:.tamano:|:2500000:|:.ndescargas:|:1234:|:.nlikes:|:none:|:");
    open();
    server.forgetRequests();
    server.setReply("datosg.php", {200, ".categoria:|:Skins:|:.version:|:2:|:.idioma:|:Espa\xf1ol:|:.versionzel:|:7:|:"
                                        ".modelos:|:All:|:.descripcion:|:Two\nlines:|:\n[*ok*]"});
    enter("Blue");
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

    server.forgetRequests();
    server.setReply("datosg.php", {404});
    press("exit ok");
    EXPECT_THAT(text("respuesta"), StartsWith(known + rule + "URL Request error."));
    EXPECT_THAT(server.requests(), SizeIs(3));
}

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
    press("exit");
    wait(1);
    EXPECT_THAT(server.requests("capturas"), IsEmpty());
}

TEST_F(Details, APreviewWithTooManyPixelsIsNotDecoded) {
    // The picture's frame header, with 5000 for its height and its width. A decoder fills in the data that is missing.
    box::DemoServer::Reply huge = server.usualReply("capturas/skin-aurora.jpg");
    huge.body.replace(huge.body.find("\xff\xc0") + 5, 4, "\x13\x88\x13\x88");
    server.setReply("capturas/skin-aurora.jpg", huge);
    open();
    enter("Aurora");
    wait(1);
    EXPECT_EQ(text("textodescarga"), " ");
    EXPECT_FALSE(showsPicture());
}

TEST_F(Details, APreviewsNameIsOnlyEverOneFileName) {
    const std::string odd = "-a 'b\" $(touch x); | #?%41 ñ.png";
    server.setReply("capturas/" + odd, server.usualReply("capturas/forecast.png"));
    server.addEntry({.name = {"Odd"}, .file = "a.ipk", .picture = "," + odd}, "");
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
    EXPECT_EQ(sh("ls -A /tmp"), "");
}

} // namespace
