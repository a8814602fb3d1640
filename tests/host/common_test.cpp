#include "common/files.h"
#include "common/process.h"
#include "common/text.h"

#include <gmock/gmock.h>

namespace {

using namespace common;
using namespace std::chrono_literals;

TEST(Text, devStrTmStopsAtTheEndMarkerOrTheNextStart) {
    const std::vector<std::array<std::string, 4>> cases{{"[123]Box\n", "[", "]", "123"},
                                                        {"[123]Box\n", "]", "\n", "Box"},
                                                        {"SaxSbE", "S", "E", "ax"},
                                                        {"S1S2", "S", "E", "1"},
                                                        {".k:|:5.k:|:6", ".k:|:", ":|:", "5"},
                                                        {".k:|:56:|:.k:|:", ".k:|:", ":|:", "56"},
                                                        {"x.k:|:v", ".k:|:", ":|:", "v"},
                                                        {"a*b", "*", "", "b"},
                                                        {"abc", "", "c", ""},
                                                        {"abc", "x", "c", ""}};
    for (const auto& [text, start, end, expected] : cases)
        EXPECT_EQ(devStrTm(text, start, end), expected) << text;
}

TEST(Text, HumanizerChangesUnitAtEach1024) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {-3, "-3 bytes"},     {1023, "1023 bytes"},       {1024, "1.00 Kb"},        {1048575, "1024.00 Kb"},
        {1048576, "1.00 Mb"}, {1073741823, "1024.00 Mb"}, {5LL << 40, "5120.00 Gb"}};
    for (const auto& [size, expected] : cases)
        EXPECT_EQ(Humanizer(size), expected);
    EXPECT_EQ(Humanizer(1536, true), "1.50 Kb (1536 bytes)");
    EXPECT_EQ(Humanizer(100, true), "100 bytes");
}

TEST(Text, WorksOnCharactersAndSurvivesBadBytes) {
    EXPECT_EQ(charCount("añ€😀"), 4U);
    EXPECT_EQ(firstChars("ñandú", 1), "ñ");
    EXPECT_EQ(lastChars("ñandú", 2), "dú");
    EXPECT_EQ(upper("ñandú ß 😀"), "ÑANDÚ SS 😀");
    EXPECT_EQ(validUtf8("€\xff\xc0\xaf\xed\xa0\x80!"), "€������!");
    EXPECT_EQ(incompleteTail("a\xf0\x9f\x98"), 3U);
    EXPECT_EQ(incompleteTail("a€"), 0U);
    EXPECT_EQ(incompleteTail("a\xff"), 0U);
    EXPECT_EQ(parseInteger(" +12\n"), 12);
    for (const char* text : {"", "2 KB", "+-1", "99999999999999999999"})
        EXPECT_EQ(parseInteger(text), std::nullopt) << text;
}

TEST(Files, ReplacingKeepsModeAndLinkOrElseTheOldContent) {
    ASSERT_TRUE(runShell("mkdir /tmp/d; cd /tmp/d; echo old >real; chmod 640 real; ln -s real link").ok());
    EXPECT_TRUE(replaceFile("/tmp/d/link", "new"));
    EXPECT_EQ(runShell("cd /tmp/d; ls; readlink link; stat -c %a real; cat real").output, "link\nreal\nreal\n640\nnew");

    ASSERT_TRUE(runShell("chmod 555 /tmp/d").ok());
    EXPECT_FALSE(replaceFile("/tmp/d/real", "newer"));
    EXPECT_EQ(readFile("/tmp/d/real"), "new");
    EXPECT_FALSE(fileExists(std::string("/tmp/d/real\0x", 13)));
}

TEST(Files, ReplacingKeepsALinkThatLeadsNowhereYet) {
    ASSERT_TRUE(runShell("mkdir -p /tmp/d/sub; cd /tmp/d; ln -s sub/second first; ln -s ../real sub/second;"
                         "ln -s /media/absent/file unplugged; ln -s loop loop")
                    .ok());
    EXPECT_TRUE(replaceFile("/tmp/d/first", "new"));
    EXPECT_EQ(readFile("/tmp/d/real"), "new");
    EXPECT_FALSE(replaceFile("/tmp/d/unplugged", "new"));
    EXPECT_FALSE(replaceFile("/tmp/d/loop", "new"));
    EXPECT_EQ(runShell("find /tmp/d -type f").output, "/tmp/d/real\n");
}

TEST(Process, QuotedWordsArriveUnchanged) {
    for (const std::string word : {"", "plain-1.0", "a b", "it's", "$(echo x);*", "two\nlines"})
        EXPECT_EQ(runShell("printf '[%s]' " + shellQuote(word)).output, "[" + word + "]");
}

TEST(Process, TellsHowAProgramEnded) {
    EXPECT_EQ(run({"no-such-program"}).status, -1);
    EXPECT_EQ(runShell("exit 7").status, 7);
    EXPECT_EQ(runShell("head -c 3000000 /dev/zero").output.size(), 3000000U);
    const RunResult stopped = runShell("sleep 1000", {.timeout = 1ms});
    EXPECT_TRUE(stopped.timedOut);
    EXPECT_FALSE(stopped.ok());
}

TEST(Process, AServiceThatAScriptStartsNeitherHoldsItUpNorDies) {
    const RunResult script =
        runShell("mkfifo /tmp/go /tmp/done; (read x </tmp/go; echo still here; echo alive >/tmp/done) & echo started");
    EXPECT_EQ(script.output, "started\n");
    EXPECT_EQ(runShell("echo >/tmp/go; cat /tmp/done", {.timeout = 20s}).output, "alive\n");
}

} // namespace
