// Zips that two readers could read differently, each unpacked by the box's own unzip, and judged by what it wrote
// against what the updater read.

#include "common/files.h"
#include "common/process.h"
#include "files.h"
#include "system/device_folder.h"
#include "system/log.h"
#include "system/markers.h"
#include "system/zip.h"
#include "updater/preparation.h"
#include "zips.h"

#include <map>

using namespace newfirms;
using namespace testing;
namespace fs = std::filesystem;

namespace {

// It lies outside /media/usb, so stick() never sees it.
const std::string zipPath = "/media/hdd/Talvoro-7.9.001-demobox_usb.zip";

/// Each path below the folder, with what stands there: a folder, a file's size and checksum, or something else.
std::map<std::string, std::string> written(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = fs::relative(entry.path(), folder);
        // is_directory and is_regular_file follow links, so a link must be caught first, or it
        // would pass for what it points to.
        if (entry.is_symlink() || !(entry.is_directory() || entry.is_regular_file()))
            found[path] = "other";
        else if (entry.is_directory())
            found[path] = "folder";
        else
            found[path] = "file " + std::to_string(entry.file_size()) + ' ' +
                          std::to_string(zipChecksum(common::readFile(entry.path()).value_or("")));
    }
    return found;
}

/// What the reading says unzip writes into an empty folder: the members and the folders that they lie in.
std::map<std::string, std::string> read(const std::vector<ZipMember>& members) {
    std::map<std::string, std::string> expected;
    for (const ZipMember& member : members) {
        const fs::path place = zipPlace(member.name);
        // For update/demobox/rootfs.bin this adds update/demobox, then update, and stops at the
        // empty path. The place must be relative: the parent of / is / itself, so an absolute one
        // would keep the loop going.
        for (fs::path folder = place.parent_path(); !folder.empty(); folder = folder.parent_path())
            expected[folder] = "folder";
        // The text has the same form as in written(), so that the two maps can be compared as they
        // are.
        if (member.kind == ZipMember::Kind::File)
            expected[place] = "file " + std::to_string(member.size) + ' ' + std::to_string(member.crc);
        else
            expected[place] = member.kind == ZipMember::Kind::Folder ? "folder" : "other";
    }
    return expected;
}

/// A final stored block of deflate: what it holds is the whole of the packed stream.
std::string storedBlock(const std::string& bytes) {
    // The byte 1 marks the last block and the type without compression; the length and its
    // complement follow, low byte first. "kernel" gives 01 06 00 F9 FF and its six bytes, 11 in
    // all. The two length bytes allow no more than 65535 bytes.
    return '\1' + zips::number(bytes.size(), 2) + zips::number(0xFFFFU ^ bytes.size(), 2) + bytes;
}

struct Case {
    std::string what;
    std::string zip;
    bool sound; ///< Every reader reads it alike.
};

std::vector<Case> cases() {
    using zips::Member;
    // Every case carries these three members, so that a refusal comes from the oddity that is
    // added to them.
    const std::vector<Member> image{{"update/demobox/imageversion", "7.9"},
                                    {"update/demobox/noforce", ""},
                                    {"update/demobox/rootfs.bin", "new root"}};
    const auto with = [&](std::vector<Member> more) {
        more.insert(more.begin(), image.begin(), image.end());
        return more;
    };
    // A second directory behind the first, which makes kernel.bin a link out of the stick.
    const zips::Parts first = zips::parts(image);
    // Its entries count from the end of the first's members, because its own member is placed
    // there. Seen from /media/usb/update/demobox, the link leads to /media/hdd/backup.
    const zips::Parts second =
        zips::parts({{"update/demobox/kernel.bin", "../../../hdd/backup", zips::linkMode}}, first.members.size());
    const std::string members = first.members + second.members;
    // Both end records suit the layout of `both`: the first directory starts right behind all the
    // members, and the second starts later by the first's length.
    const std::string firstEnd = zips::end(first.count, first.directory.size(), members.size());
    const std::string secondEnd =
        zips::end(second.count, second.directory.size(), members.size() + first.directory.size());
    const std::string both = members + first.directory + second.directory;

    const std::string prefix = "#!/bin/sh\nexit 0\n";
    // The offsets count from 1048576, far past the few hundred bytes that the zip has.
    const zips::Parts astray = zips::parts(image, 1 << 20);
    // The prefix has 17 bytes, so the first entry points to 17, which is where its header stands
    // once the prefix is in front.
    const zips::Parts shifted = zips::parts(image, prefix.size());
    // The packed stream ends early, and what follows it looks like another member.
    const std::string hidden = zips::parts({{"films/holiday.jpg", "hidden"}}).members;
    Member early{"update/demobox/kernel.bin", "kernel"};
    // The block ends after 11 bytes, yet the packed size takes in the 53 of the hidden member as
    // well, 64 in all. A reader that goes by the directory skips them; one that searches for
    // headers finds films/holiday.jpg there.
    early.deflated = storedBlock("kernel") + hidden;

    Member stored{"update/demobox/kernel.bin", "kernel"};
    // The packed size becomes 15 while the size stays 6, and the checksum is that of the six bytes
    // alone.
    stored.deflated = "kernel and more";
    stored.packing = 0;

    // The image has no kernel.bin, so this member clashes with none and is odd only in what
    // `change` does to it.
    const auto header = [](auto change) {
        Member member{"update/demobox/kernel.bin", "kernel"};
        change(member);
        return member;
    };
    // The sound cases come first. An end record without a comment has 22 bytes. Cut to 20, the
    // last one lacks its comment length: a reader that wants a full record falls back on firstEnd,
    // while one content with the signature goes to the second directory. With secondEnd as the
    // comment, a search from the back meets a complete record inside the first one's comment.
    return {
        {"a zip as a zip program writes it", zips::zip(image), true},
        {"a program before the first member",
         prefix + shifted.members + shifted.directory +
             zips::end(shifted.count, shifted.directory.size(), prefix.size() + shifted.members.size()),
         true},
        {"a packed stream that ends before its member does", zips::zip(with({early})), true},
        {"sizes after the data", zips::zip(with({header([](Member& m) { m.sizesAfterData = true; })})), true},
        {"a ? in a name", zips::zip(with({{"update/demobox/kernel?.bin", "kernel"}})), true},
        {"an unused directory before the one that the end names", both + secondEnd, true},
        {"an end record in the last 20 bytes",
         members + first.directory + firstEnd + second.directory +
             zips::end(second.count, second.directory.size(), members.size() + first.directory.size() + firstEnd.size())
                 .substr(0, 20),
         false},
        {"bytes after the end record", zips::zip(image) + "PK", false},
        {"an end record in the comment",
         both + zips::end(first.count, first.directory.size(), members.size(), secondEnd), false},
        {"two directories, the end naming the first", both + firstEnd, false},
        {"a directory entry more than the end counts",
         both + zips::end(first.count, first.directory.size() + second.directory.size(), members.size()), false},
        {"entries whose members lie beyond the zip",
         astray.members + astray.directory + zips::end(astray.count, astray.directory.size(), astray.members.size()),
         false},
        {"a header that names another path",
         zips::zip(with({header([](Member& m) { m.headerName = "films/holiday.jpg"; })})), false},
        {"a header with another size", zips::zip(with({header([](Member& m) { m.headerSize = 3; })})), false},
        {"a header with another packed size", zips::zip(with({header([](Member& m) { m.headerPackedSize = 3; })})),
         false},
        {"a header with another checksum", zips::zip(with({header([](Member& m) { m.headerChecksum = 7; })})), false},
        {"a header with another packing", zips::zip(with({header([](Member& m) { m.headerMethod = 8; })})), false},
        {"a stored member whose packed size differs from its size", zips::zip(with({stored})), false},
        {"a member packed in a way that unzip can't unpack",
         zips::zip(with({header([](Member& m) { m.packing = 12; })})), false},
        {"a control byte in a name", zips::zip(with({{"update/demobox/kernel\1.bin", "kernel"}})), false},
        {"a name twice", zips::zip(with({{"update/demobox/rootfs.bin", "other root"}})), false},
        {"a path under two names", zips::zip(with({{"update/demobox/./rootfs.bin", "other root"}})), false},
        {"a name that leads up", zips::zip(with({{"update/demobox/../../films/holiday.jpg", "x"}})), false},
        {"an absolute name", zips::zip(with({{"/update/demobox/kernel.bin", "kernel"}})), false},
    };
}

/// What the stick holds, file by file.
std::map<std::string, std::string> stick() {
    std::map<std::string, std::string> found;
    // A link is shown by the number of its type, not by what it leads to, so a file replaced by a
    // link counts as a change.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator("/media/usb"))
        found[entry.path()] = entry.is_regular_file() && !entry.is_symlink()
                                  ? common::readFile(entry.path()).value_or("unreadable")
                                  : std::to_string(static_cast<int>(entry.symlink_status().type()));
    return found;
}

// The stick isn't emptied between the cases: what one of them unpacked is still there for the
// next, so each takes its own `before`.
TEST(ZipReaders, WhatUnzipWritesIsWhatTheUpdaterReadOrTheZipIsRefusedWithNothingChanged) {
    // The log is kept on another device, so that writing to it doesn't count as a change of the
    // stick.
    const UpdaterLog log("/media/hdd/backup/");
    // Some cases aim at this file, by a header's name, by hidden bytes or by a path that leads up.
    // It must outlast each of them.
    put("/media/usb/films/holiday.jpg", "photo");
    for (const Case& each : cases()) {
        SCOPED_TRACE(each.what);
        put(zipPath, each.zip);
        const auto opened = OpenedZip::open(zipPath);
        ASSERT_TRUE(opened);
        const ZipReading reading = readZip(*opened);
        // Doubt isn't damage: the zips to be refused count as whole too.
        EXPECT_TRUE(reading.whole);
        ASSERT_EQ(reading.sound(), each.sound) << reading.doubt;
        if (reading.sound()) {
            const std::string scratch = "/media/usb/scratch/";
            // read() describes what unzip writes into an empty folder, so nothing may be left
            // here. The -o below keeps unzip from asking questions.
            fs::remove_all(scratch);
            fs::create_directories(scratch);
            EXPECT_TRUE(common::run({"unzip", "-o", "-d", scratch, zipPath}).ok());
            EXPECT_EQ(written(scratch), read(reading.members));
            fs::remove_all(scratch);
        }
        // Scratch is on the stick as well, so this has to wait until it is gone.
        const auto before = stick();
        const PreparedImage prepared = unpackImage({zipPath, "/media/usb/", "update/demobox"}, log);
        // A sound zip may be refused too, as long as the stick stays as it was. Only a sound one
        // may be unpacked.
        if (prepared.failure) {
            EXPECT_EQ(stick(), before) << prepared.failure->shown;
            EXPECT_THAT(prepared.failure->shown, HasSubstr("Nothing was unpacked"));
        } else {
            EXPECT_TRUE(each.sound);
            const auto now = written("/media/usb/update/demobox/");
            auto expected = read(reading.members);
            // This also drops the entries for update and update/demobox themselves, which lack the
            // slash at the end. What is left loses the prefix below, since `now` counts from the
            // image folder: update/demobox/rootfs.bin is looked up as rootfs.bin.
            std::erase_if(expected, [](const auto& path) { return !path.first.starts_with("update/demobox/"); });
            // The comparison goes one way, because earlier cases may have left more in the folder.
            // For a missing path, at() throws and the test fails.
            for (const auto& [path, what] : expected)
                EXPECT_EQ(now.at(path.substr(std::string("update/demobox/").size())), what) << path;
        }
        EXPECT_EQ(common::readFile("/media/usb/films/holiday.jpg"), "photo");
    }
}

TEST(ZipReaders, AZipWithoutAnEndIsDamaged) {
    // The member takes 58 bytes: 30 of header, 25 of name and 3 of data. Cut at 60, the zip keeps
    // two bytes of its directory and no end record.
    for (const std::string& bytes : {std::string(), zips::zip({{"update/demobox/rootfs.bin", "new"}}).substr(0, 60)}) {
        put(zipPath, bytes);
        EXPECT_FALSE(readZip(*OpenedZip::open(zipPath)).whole);
    }
    EXPECT_FALSE(OpenedZip::open("/media/hdd/none.zip"));
    EXPECT_FALSE(OpenedZip::open("/media/hdd"));
}

TEST(DeviceFolder, NeverLeadsUpOutOfWhereItStarts) {
    put("/media/hdd/update/demobox/force", "");
    // The first three lead to the folder with the marker, the last to its parent. The third never
    // leaves /media/hdd in the end, so it is the ".." itself that is refused, wherever it leads.
    for (const std::string path : {"/media/usb/../hdd/update/demobox", "/media/usb/update/../../hdd/update/demobox",
                                   "/media/../media/hdd/update/demobox", "/media/hdd/update/demobox/.."}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(DeviceFolder::open(path));
        // A folder that can't be opened counts as a success with nothing renamed, so the marker
        // has to be checked by itself.
        EXPECT_TRUE(ForceMarkers(path).renameToInactive());
        EXPECT_TRUE(common::fileExists("/media/hdd/update/demobox/force"));
    }
    EXPECT_TRUE(DeviceFolder::open("/media/hdd/update/./demobox"));
}

} // namespace
