#include "support/scenario.h"

namespace {

namespace fs = std::filesystem;

class StickBox : public Scenario {
protected:
    void SetUp() override {
        if (const auto why = box::Stick::unavailable())
            GTEST_SKIP() << *why;
    }
};

TEST_F(StickBox, AStickHasAStickFileSystemAndKeepsItWhereverItIsPluggedIn) {
    box::Stick& stick = plugStick("stick");
    boot();
    EXPECT_THAT(sh("ls /media"), testing::HasSubstr("stick\n"));
    sh("echo mine >/media/stick/Force");
    EXPECT_EQ(sh("cat /media/stick/force; ls /media/stick; stat -c %u /media/stick/force"), "mine\nForce\n0\n");
    EXPECT_NE(receiver().sh("ln /media/stick/Force /media/stick/second").status, 0);
    EXPECT_NE(receiver().sh("ln -s Force /media/stick/link").status, 0);
    EXPECT_EQ(sh("ls /media/stick"), "Force\n");

    replug(stick, "usb2");
    EXPECT_FALSE(fs::exists(folder.path() / "media/stick"));
    boot();
    EXPECT_EQ(sh("cat /media/usb2/FORCE; ls /media"), "mine\nhdd\nusb\nusb2\n");

    replug(stick, std::nullopt);
    EXPECT_FALSE(stick.mountedAt());
    boot();
    EXPECT_EQ(sh("ls /media"), "hdd\nusb\n");
}

} // namespace
