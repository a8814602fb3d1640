// Picons installed onto a device, stopped anywhere, and the device moved about before the next starts: after the last
// start with it plugged in, it reads as before the install, or as the box's own tar leaves the whole archive there.
// CI runs a fixed sample of the rows; tests/way-back-table runs all of them.

#include "catalogue.h"
#include "common/files.h"
#include "common/process.h"

#include <random>

using namespace testing;

namespace {

namespace fs = std::filesystem;

enum class Where { Stick, Disk, FlashOntoStick, FlashOntoDisk };
enum class Stop { Whole, TarFails, PowerCut };
enum class Then { Stays, OtherName, AwayForAStart, AwayThenOtherName, SwapNames };

struct Row {
    Where where;
    Stop stop;
    int member = 0; ///< Inside which member tar stops.
    Then then;
    bool exfat = false; ///< The device has a stick's file system.
    int number = 0;

    std::string name() const {
        static const std::array<const char*, 4> wheres{"Stick", "Disk", "FlashOntoStick", "FlashOntoDisk"};
        static const std::array<const char*, 5> thens{"Stays", "OtherName", "AwayForAStart", "AwayThenOtherName",
                                                      "SwapNames"};
        const std::string stopped = stop == Stop::Whole      ? "Whole"
                                    : stop == Stop::TarFails ? "TarFailsIn" + std::to_string(member)
                                                             : "CutIn" + std::to_string(member);
        return std::string(wheres.at(static_cast<int>(where))) + '_' + stopped + '_' +
               thens.at(static_cast<int>(then)) + (exfat ? "_Exfat" : "_Plain");
    }
    friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name(); }
};

/// The archive's members: four picons, and a newer copy of the second one among them, as `tar -r` appends one.
constexpr int memberCount = 5;

std::vector<Row> allRows() {
    std::vector<Row> rows;
    for (const bool exfat : {false, true}) {
        for (const Where where : {Where::Stick, Where::Disk, Where::FlashOntoStick, Where::FlashOntoDisk}) {
            for (const Then then :
                 {Then::Stays, Then::OtherName, Then::AwayForAStart, Then::AwayThenOtherName, Then::SwapNames}) {
                rows.push_back({where, Stop::Whole, 0, then, exfat});
                for (int member = 0; member < memberCount; ++member) {
                    rows.push_back({where, Stop::TarFails, member, then, exfat});
                    rows.push_back({where, Stop::PowerCut, member, then, exfat});
                }
            }
        }
    }
    for (std::size_t at = 0; at < rows.size(); ++at)
        rows[at].number = static_cast<int>(at);
    return rows;
}

/// One row for each place, each moving of the device and each file system, each stopped in another way.
std::vector<Row> sampleRows() {
    std::vector<Row> sample;
    constexpr int stops = 1 + 2 * memberCount;
    for (const Row& row : allRows()) {
        const int stop = row.stop == Stop::Whole ? 0 : 1 + 2 * row.member + (row.stop == Stop::PowerCut ? 1 : 0);
        if (stop == row.number / stops % stops)
            sample.push_back(row);
    }
    return sample;
}

std::vector<Row> otherRows() {
    std::vector<Row> rest;
    const std::vector<Row> sample = sampleRows();
    for (const Row& row : allRows()) {
        if (std::ranges::none_of(sample, [&](const Row& each) { return each.number == row.number; }))
            rest.push_back(row);
    }
    return rest;
}

/// What a tree holds: each file's content and each folder, by its path below the top.
std::map<std::string, std::string> contentOf(const fs::path& top) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string path = entry.path().lexically_relative(top).string();
        if (entry.is_symlink())
            found[path] = "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            found[path] = "folder";
        else
            found[path] = common::readFile(entry.path()).value_or("unreadable");
    }
    return found;
}

/// Where each header of a tar archive begins, up to its end blocks.
std::vector<std::size_t> headersOf(const std::string& archive) {
    std::vector<std::size_t> headers;
    for (std::size_t at = 0; at + 512 <= archive.size() && archive[at] != '\0';) {
        headers.push_back(at);
        const std::uint64_t size = std::stoull(archive.substr(at + 124, 12), nullptr, 8);
        at += 512 + (size + 511) / 512 * 512;
    }
    return headers;
}

/// Where the end blocks of a tar archive begin.
std::size_t headersEnd(const std::string& archive) {
    const std::size_t last = headersOf(archive).back();
    return last + 512 + (std::stoull(archive.substr(last + 124, 12), nullptr, 8) + 511) / 512 * 512;
}

class WayBack : public Catalogue, public WithParamInterface<Row> {
protected:
    void SetUp() override {
        if (const auto why = box::Stick::unavailable(); GetParam().exfat && why)
            GTEST_SKIP() << *why;
    }

    bool onStick() const { return GetParam().where == Where::Stick || GetParam().where == Where::FlashOntoStick; }
    bool throughLink() const { return GetParam().where >= Where::FlashOntoStick; }

    fs::path media(const std::string& name) const { return folder.path() / "media" / name; }

    /// The archive: tar's own blocks of p1.png to p3.png, a newer copy of p2.png, then p4.png, each cut before its
    /// end blocks but the last.
    std::string makeArchive() {
        const fs::path packed = scratch / "packed";
        fs::create_directories(packed);
        const auto pack = [&](const std::string& name, std::size_t size, char fill, int time, bool last) {
            common::writeFile(packed / name, std::string(size, fill));
            common::run({"touch", "-d", "@" + std::to_string(time), packed / name});
            std::string bytes = common::run({"tar", "--format=ustar", "-C", packed, "-cf", "-", name}).output;
            while (!last && bytes.size() >= 512 &&
                   bytes.substr(bytes.size() - 512).find_first_not_of('\0') == std::string::npos)
                bytes.resize(bytes.size() - 512);
            return bytes;
        };
        return pack("p1.png", 2700, 'b', 1700000100, false) + pack("p2.png", 3400, 'c', 1700000200, false) +
               pack("p3.png", 4100, 'd', 1700000300, false) + pack("p2.png", 5123, 'n', 1700009999, false) +
               pack("p4.png", 4800, 'e', 1700000400, true);
    }

    /// What the box's own tar leaves of `archive` over the files in `top`, copied.
    std::map<std::string, std::string> asTarLeaves(const fs::path& top, const std::string& archive) {
        const fs::path copy = scratch / "after";
        fs::remove_all(copy);
        EXPECT_TRUE(common::run({"cp", "-a", top.string() + "/.", copy}).ok());
        common::writeFile(scratch / "whole.tar", archive);
        EXPECT_TRUE(common::run({"busybox", "tar", "-xf", scratch / "whole.tar", "-C", copy / "picon"}).ok());
        return contentOf(copy);
    }

    /// Moves the device `from`, of plain folders or the stick, to `to`, or out of the box.
    void move(const std::string& from, const std::optional<std::string>& to) {
        endBox();
        if (stick && from == stickName) {
            replug(*stick, to);
            stickName = to.value_or("");
            return;
        }
        fs::rename(media(from), to ? media(*to) : scratch / ("away-" + from));
    }
    /// Plugs the device that left as `from` in again as `to`.
    void bringBack(const std::string& from, const std::string& to) {
        endBox();
        if (stick && stickName.empty()) {
            replug(*stick, to);
            stickName = to;
            return;
        }
        fs::rename(scratch / ("away-" + from), media(to));
    }

    box::Stick* stick = nullptr;
    std::string stickName; ///< Where the stick is plugged in; empty while it is away.
};

TEST_P(WayBack, EachPathReadsAsBeforeOrAsTarLeavesItWhereverTheDeviceTurnsUp) {
    const Row& row = GetParam();
    std::string target = onStick() ? "usb" : "hdd";
    std::string other = onStick() ? "hdd" : "usb";
    const std::string archive = makeArchive();
    if (row.exfat) {
        box::removeTree(media(target));
        stick = &plugStick(target);
        stickName = target;
    }
    // What the user has there: two of the pack's picons and one of their own. The other device holds the pack as a
    // whole install left it.
    fs::create_directories(media(target) / "picon");
    for (const char* name : {"p1.png", "p3.png", "mine.png"})
        common::writeFile(media(target) / "picon" / name, std::string("the user's ") + name);
    fs::create_directories(media(other) / "picon");
    common::writeFile(scratch / "whole.tar", archive);
    ASSERT_TRUE(common::run({"busybox", "tar", "-xf", scratch / "whole.tar", "-C", media(other) / "picon"}).ok());
    const auto before = contentOf(media(target));
    const auto after = asTarLeaves(media(target), archive);
    const auto others = contentOf(media(other));

    std::string folderShown = "/media/" + target + "/picon";
    if (throughLink()) {
        remove("/usr/share/enigma2/picon");
        std::filesystem::create_directories(outside("/usr/share/enigma2"));
        fs::create_symlink("/media/" + target + "/picon", outside("/usr/share/enigma2/picon"));
        folderShown = "/usr/share/enigma2/picon/";
    } else {
        write("/etc/enigma2/settings", "config.misc.picon_path=/media/" + target + "/picon/\n");
    }
    server.addEntry({.category = "15", .name = {"Table picons"}, .file = "table.tar"}, archive);

    const auto headers = headersOf(archive);
    ASSERT_EQ(headers.size(), static_cast<std::size_t>(memberCount));
    std::mt19937 random(static_cast<unsigned>(row.number));
    const std::size_t end = row.member + 1 < memberCount ? headers[row.member + 1] : headersEnd(archive);
    const std::size_t cut = std::uniform_int_distribution<std::size_t>(headers[row.member], end - 1)(random);
    const std::string unpackTo = "head -c " + std::to_string(cut) + " \"$2\" | /run/box/bin/busybox tar -x -C \"$4\"; ";
    const std::string passOn = "*) exec /run/box/bin/busybox tar \"$@\";; esac";
    if (row.stop == Stop::TarFails)
        replaceProgram("/bin/tar", "case $1 in -x*) " + unpackTo + "exit 1;; " + passOn);
    if (row.stop == Stop::PowerCut)
        replaceProgram("/bin/tar", "case $1 in -x*) " + unpackTo + "echo unpacked; exec sleep 1000;; " + passOn);
    SCOPED_TRACE("tar stops at byte " + std::to_string(cut) + " of " + std::to_string(archive.size()));

    open();
    enter("Table picons");
    press("yellow ok");
    enter(folderShown);
    if (row.stop == Stop::PowerCut) {
        until("unpacked");
        receiver().unplug();
    } else {
        until("Talvoro Installation");
        EXPECT_EQ(text("text").starts_with("Installation Completed\n"), row.stop == Stop::Whole) << text("text");
    }
    if (fs::exists(outside("/bin/tar")) || fs::is_symlink(outside("/bin/tar"))) {
        remove("/bin/tar");
        fs::create_symlink("/run/box/bin/busybox", outside("/bin/tar"));
    }

    switch (row.then) {
    case Then::Stays:
        break;
    case Then::OtherName:
        move(target, target + "2");
        target += "2";
        break;
    case Then::AwayForAStart:
        move(target, std::nullopt);
        boot();
        bringBack(target, target);
        break;
    case Then::AwayThenOtherName:
        move(target, std::nullopt);
        boot();
        bringBack(target, target + "2");
        target += "2";
        break;
    case Then::SwapNames:
        move(other, std::nullopt);
        move(target, other);
        bringBack(other, target);
        std::swap(target, other);
        break;
    }
    boot();
    const auto now = contentOf(media(target));
    const bool whole = row.stop == Stop::Whole;
    EXPECT_EQ(now, whole ? after : before) << (now == after    ? "reads as after"
                                               : now == before ? "reads as before"
                                                               : "");
    EXPECT_EQ(contentOf(media(other)), others) << "the other device is left alone";
    EXPECT_FALSE(exists("/etc/TalvoroInstall.journal"));
    endBox();
}

INSTANTIATE_TEST_SUITE_P(Sample, WayBack, ValuesIn(sampleRows()), [](const auto& row) { return row.param.name(); });
INSTANTIATE_TEST_SUITE_P(DISABLED_All, WayBack, ValuesIn(otherRows()),
                         [](const auto& row) { return row.param.name(); });

} // namespace
