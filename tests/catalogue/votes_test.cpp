/*
 * Checks what a like does to the server, the counts on show and /etc/dszv, which holds the liked
 * codes, each followed by a comma. The green key asks, ok sends, and a second ok closes the
 * answer. A like counts only once the server has acknowledged it, and from then on the entry is
 * barred from another. Tests that need earlier votes write the file before they open the
 * catalogue.
 */
#include "catalogue.h"

using namespace testing;

namespace {

using Votes = Catalogue;

TEST_F(Votes, ALikeIsSentCountedAndRememberedOnce) {
    open();
    search("café");
    select("Café Radio");
    press("green");
    EXPECT_EQ(text("text"), "Do you want to send 'Like' valoration for this entry?\n[Café Radio | Radio and music]");
    // Leaving the question must neither send nor mark anything.
    press("exit");
    EXPECT_THAT(server.requests("like="), IsEmpty());
    EXPECT_FALSE(markedLiked());

    press("green ok");
    EXPECT_EQ(text("text"), "Like - Café Radio | Radio and music\nValoration submited.\nThanks for participate!");
    wait(7);
    EXPECT_THAT(rows("listaA").at(selected()), EndsWith("\t42"));
    EXPECT_TRUE(markedLiked());
    EXPECT_EQ(text("key_red"), "You like it");
    EXPECT_FALSE(view().visible("key_green"));
    EXPECT_EQ(read("/etc/dszv"), "108,");

    // The cached Home listing has the new count too, and a like given there counts once.
    press("2");
    EXPECT_THAT(rows("listaA"), Contains(AllOf(StartsWith("Café Radio"), EndsWith("\t42"))));
    select("Aurora");
    press("ok green ok ok 2");
    // 1284 and one like, with a dot between the thousands; a like counted twice would give 1.286.
    EXPECT_THAT(rows("listaA")[2], EndsWith("\t1.285"));
    EXPECT_EQ(read("/etc/dszv"), "108,101,");

    open();
    select("Café Radio");
    press("green");
    EXPECT_EQ(text("text"), "Only can vote one time!");
    // The third try, after reopening, was refused from the stored codes and never reached the
    // server.
    EXPECT_THAT(server.requests("like="), ElementsAre(EndsWith("&plugin=108&like=1"), EndsWith("&plugin=101&like=1")));
}

TEST_F(Votes, LikingOneEntryDoesNotBarAnotherWhoseCodeEndsTheSame) {
    // The text "12," also occurs inside "112,", so a plain search of the file would take Twelve
    // for liked.
    write("/etc/dszv", "5,112,");
    server.addEntry({.id = "12", .name = {"Twelve"}, .file = "twelve.ipk", .likes = 30}, "");
    open();
    select("Cataluña");
    EXPECT_TRUE(markedLiked());
    select("Twelve");
    EXPECT_FALSE(markedLiked());
    EXPECT_FALSE(view().visible("key_red"));
    press("ok");
    EXPECT_EQ(text("key_pos"), "Rating");
    press("exit menu green ok ok");
    EXPECT_EQ(read("/etc/dszv"), "5,112,12,");
}

TEST_F(Votes, ACodeThatTheFileCannotHoldApartIsRememberedWhileTheCatalogueIsOpen) {
    write("/etc/dszv", "5,");
    std::string entries;
    // Pair's code contains the comma that separates codes in the file: stored there, it would read
    // as 7 and 8 and mark two other entries. Blank and Nameless both come without a code.
    for (const char* entry : {".id:|:7,8:|:.nombre:|:Pair", ".id:|:7:|:.nombre:|:Seven", ".id:|:8:|:.nombre:|:Eight",
                              ".id:|::|:.nombre:|:Blank", ".nombre:|:Nameless", ".id:|:5:|:.nombre:|:Five"})
        entries += std::string(entry) + ":|:.nlikes:|:3:|:\n";
    serveListing("", entries);
    open();
    select("Pair");
    press("green ok ok");
    EXPECT_TRUE(markedLiked());
    press("green");
    EXPECT_EQ(text("text"), "Only can vote one time!");
    press("ok");
    // Nothing tells that entry from another without a code.
    select("Blank");
    press("green ok ok");
    EXPECT_FALSE(markedLiked());
    const auto expectOnlyFiveLiked = [this] {
        for (const char* other : {"Seven", "Eight", "Nameless"}) {
            select(other);
            EXPECT_FALSE(markedLiked()) << other;
        }
        select("Five");
        EXPECT_TRUE(markedLiked());
        EXPECT_EQ(read("/etc/dszv"), "5,");
    };
    expectOnlyFiveLiked();
    open();
    expectOnlyFiveLiked();
    select("Pair");
    // This like was held in memory only, so it is gone once the catalogue is opened again.
    EXPECT_FALSE(markedLiked());
    EXPECT_THAT(server.requests("like="), ElementsAre(HasSubstr("&plugin=7%2C8&"), HasSubstr("&plugin=&")));
}

TEST_F(Votes, ALastCodeWithoutItsCommaStaysACodeOfItsOwn) {
    server.addEntry({.id = "12", .name = {"Twelve"}, .file = "twelve.ipk", .likes = 30}, "");
    // Appending to the first of these as it stands would give "5,1112,", which loses 11 and
    // invents 1112. Line ends and blanks after the last code have to go as well.
    for (const char* stored : {"5,11", "5,11\r\n", "5,11, "}) {
        SCOPED_TRACE(stored);
        write("/etc/dszv", stored);
        open();
        select("Twelve");
        press("green ok ok");
        EXPECT_EQ(read("/etc/dszv"), "5,11,12,");
        EXPECT_TRUE(markedLiked());
    }
}

TEST_F(Votes, CountsThatAreNoNumbersStartAtZeroAndAFolderOfTheSameCodeIsLeftAlone) {
    serveListing(".id:|:7:|:.nombre:|:Folder:|:", ".id:|:7:|:.nombre:|:Odd:|:.nlikes:|:many:|:");
    open();
    press("3");
    enter("Folder");
    select("Odd");
    press("green ok ok");
    // "many" counts as 0, so the like makes it 1, shown as "<10". The folder gets no count
    // although its code is 7 too.
    EXPECT_THAT(rows("listaA"), ElementsAre("<Home>", "<Back>", "Folder", "Odd\t<10"));
}

TEST_F(Votes, ALikeThatTheServerDoesNotTakeIsNotRemembered) {
    open();
    select("Aurora");
    // The closing mark with nothing ahead of it is a complete reply, but no acknowledgement.
    server.setReply("datosg.php", {200, "\n[*ok*]"});
    press("green ok");
    EXPECT_EQ(text("text"), "Unable to send request!\nTry again later.");
    press("ok");
    EXPECT_FALSE(exists("/etc/dszv"));
    EXPECT_THAT(rows("listaA")[2], EndsWith("\t1.284"));
    EXPECT_TRUE(view().visible("key_green"));
}

TEST_F(Votes, AFullDiskKeepsTheOldVotesAndTheAcknowledgedDate) {
    options.smallDevices["/media/hdd"] = 65536;
    boot();
    // Files of one block each: emptying them in place would work, and writing the longer text wouldn't.
    sh("cd /media/hdd; yes 1234567, | tr -d '\\n' | head -c 4096 >dszv; printf '01-03-2025 00:00:00' >updates.txt;"
       "ln -sf $PWD/dszv $PWD/updates.txt /etc/; cat /dev/zero >filler; true");
    // The stored votes are 512 codes of eight characters with their commas, just 4096 bytes, so
    // one more code needs a second block, and the filler has left none.
    const std::string before = sh("cat /etc/dszv /etc/updates.txt");
    enter("Talvoro Downloads");
    press("exit");
    select("Aurora");
    press("green ok");
    EXPECT_THAT(text("text"), HasSubstr("Valoration submited."));
    EXPECT_EQ(sh("cat /etc/dszv /etc/updates.txt"), before);
    // The like couldn't be stored, yet the open catalogue still remembers it.
    press("ok green");
    EXPECT_EQ(text("text"), "Only can vote one time!");
}

} // namespace
