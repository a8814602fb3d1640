// The demo catalogue's files, tried with the box's own programs.

#include "box/server/demo_server.h"
#include "support/scenario.h"

namespace {

using DemoContent = Scenario;

TEST_F(DemoContent, EveryEntryInstallsAndHasItsPreview) {
    box::DemoServer server;
    boot();
    for (const box::Entry& entry : server.entries()) {
        SCOPED_TRACE(entry.file);
        write("/tmp/" + entry.file, server.usualReply("descargas/" + entry.file).body);
        // The ending chooses the program: opkg for .ipk, tar with gzip for .mrv, plain tar for the
        // rest.
        const std::string install = entry.file.ends_with(".ipk")   ? "opkg install "
                                    : entry.file.ends_with(".mrv") ? "tar -C /media/hdd -xzvf "
                                                                   : "tar -C /media/hdd -xvf ";
        // Both tar commands list what they unpack, so empty output means that nothing was
        // installed.
        EXPECT_NE(sh(install + "/tmp/" + entry.file), "");
        if (!entry.picture.empty()) {
            // Compares the first bytes, the signatures of JPEG and PNG, so a picture must be what
            // its name says.
            EXPECT_THAT(server.usualReply("capturas/" + entry.picture).body,
                        testing::StartsWith(entry.picture.ends_with(".jpg") ? "\xff\xd8" : "\x89PNG"));
        }
    }
    EXPECT_TRUE(exists("/usr/lib/enigma2/python/Plugins/Extensions/forecast/plugin.png"));
    // No placeholder may be left, neither inside the unpacked files nor in their names.
    EXPECT_EQ(sh("grep -rlE '@(NAME|TITLE|COLOUR)@' /media/hdd; find /media/hdd -name '*@*'"), "");
}

} // namespace
