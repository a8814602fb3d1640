// The walk of an archive against the box's own tar: archives made of every kind of header, each listed by the walk and
// unpacked by tar into a folder of its own. Where the walk doesn't refuse an archive, tar writes exactly what it named.

#include "common/files.h"
#include "common/process.h"
#include "common/tar_walk.h"

#include <gmock/gmock.h>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace testing;

/// A header block with its checksum.
std::string header(const std::string& name, char type, std::size_t size, const std::string& link = {},
                   const std::string& prefix = {}) {
    std::string block(512, '\0');
    const auto put = [&](std::size_t at, std::size_t length, const std::string& value) {
        block.replace(at, std::min(length, value.size()), value.substr(0, length));
    };
    char octal[16];
    put(0, 100, name);
    put(100, 8, "0000755");
    put(108, 8, "0000000");
    put(116, 8, "0000000");
    std::snprintf(octal, sizeof octal, "%011zo", size);
    put(124, 12, octal);
    put(136, 12, "14530000000");
    block[156] = type;
    put(157, 100, link);
    put(257, 8,
        std::string("ustar\0"
                    "00",
                    8));
    put(345, 155, prefix);
    block.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (const char byte : block)
        sum += static_cast<unsigned char>(byte);
    std::snprintf(octal, sizeof octal, "%06o", sum);
    block.replace(148, 7, std::string(octal, 6) + '\0');
    return block;
}

std::string padded(std::string content) {
    content.resize((content.size() + 511) / 512 * 512, '\0');
    return content;
}

std::string entry(const std::string& name, char type, const std::string& content = {}, const std::string& link = {}) {
    return header(name, type, content.size(), link) + padded(content);
}

std::string paxRecord(const std::string& key, const std::string& value) {
    const std::string body = ' ' + key + '=' + value + '\n';
    std::size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return std::to_string(length) + body;
}

/// The headers that may stand before a member and name it otherwise.
struct Extension {
    std::string name;
    std::string bytes;
};

/// For a member named `name`, which the extensions give as its name, where they give one.
std::vector<Extension> extensions(const std::string& name) {
    const auto pax = [](const std::string& records) { return entry("PaxHeader", 'x', records); };
    const auto gnu = [](const std::string& given) { return entry("././@LongLink", 'L', given + '\0'); };
    const std::string path = paxRecord("path", name);
    return {
        {"none", ""},
        {"long name", gnu(name)},
        {"long name and a pax time", gnu(name) + pax(paxRecord("mtime", "7"))},
        {"long name of 150", gnu("etc/" + std::string(150, 'n'))},
        {"pax path", pax(path)},
        {"pax path and time", pax(paxRecord("mtime", "1000000000.5") + path)},
        {"pax then long name", pax(path) + gnu("etc/gnu-name")},
        {"long name then pax", gnu("etc/gnu-name") + pax(path)},
        {"two pax", pax(path) + pax(paxRecord("path", "etc/second"))},
        {"pax without a path after one", pax(path) + pax(paxRecord("mtime", "1"))},
        {"two long names", gnu("etc/gnu-name") + gnu("etc/second")},
        {"long name with a NUL inside", entry("././@LongLink", 'L', std::string("etc/real\0junk", 13))},
        {"pax path with a NUL", pax(paxRecord("path", std::string("etc/real3\0junk", 14)))},
        {"pax path with a line feed", pax(paxRecord("path", "etc/line\nfeed"))},
        {"pax path with ..", pax(paxRecord("path", "etc/x/../../../y"))},
        {"pax link path", pax(paxRecord("linkpath", "etc/elsewhere"))},
        {"pax size", pax(paxRecord("size", "0"))},
        {"pax of a wrong length", pax("99 path=etc/short\n")},
        {"global pax", entry("GlobalHead", 'g', path)},
        {"pax over the bound", pax(paxRecord("comment", std::string(common::TarWalk::longestExtension, 'c')) + path)},
        {"pax over a mebibyte", pax(paxRecord("comment", std::string(1100000, 'c')) + path)},
    };
}

std::vector<std::string> names() {
    return {"etc/plain",       "./etc/dotted",  "/etc/rooted",
            "../etc/up",       "etc/x/../y",    "etc/p/../../q",
            "etc/newdir/..",   "etc/newdir/.",  "..",
            "etc/ctl\x01name", "etc/tab\tname", "etc/del\x7f",
            "etc/sp ace",      "etc/trailing/", "etc/" + std::string(98, 'l')};
}

/// What tar wrote below `folder`, by relative path; folders end in "/".
std::set<std::string> writtenBelow(const fs::path& folder) {
    std::set<std::string> written;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string path = item.path().lexically_relative(folder).string();
        written.insert(item.is_directory() && !item.is_symlink() ? path + '/' : path);
    }
    return written;
}

/// What the walk says that tar writes: each member, and the folders on its way.
std::set<std::string> namedBy(const std::vector<common::TarMember>& members) {
    std::set<std::string> named;
    for (const common::TarMember& member : members) {
        if (member.path == ".")
            continue;
        named.insert(member.path.string() + (member.folder ? "/" : ""));
        for (fs::path up = member.path.parent_path(); !up.empty(); up = up.parent_path())
            named.insert(up.string() + '/');
    }
    return named;
}

TEST(TarWalk, NamesWhatTheBoxsTarWritesOrRefusesTheArchive) {
    const std::vector<std::pair<char, std::string>> kinds{
        {'0', "file"}, {'5', "folder"}, {'2', "link"}, {'1', "hard link"}};
    int refused = 0;
    int compared = 0;
    for (const std::string& name : names()) {
        for (const Extension& extension : extensions(name)) {
            for (const auto& [type, kind] : kinds) {
                SCOPED_TRACE(extension.name + ", " + kind + " named " + name);
                const std::string member = type == '0'   ? entry(name, type, "content")
                                           : type == '2' ? entry(name, type, "", "base")
                                           : type == '1' ? entry(name, type, "", "etc/base")
                                                         : entry(name, type);
                const std::string archive =
                    entry("etc/base", '0', "base") + extension.bytes + member + std::string(1024, '\0');
                ASSERT_TRUE(common::writeFile("/tmp/walked.tar", archive));
                const auto members = common::readTarMembers("/tmp/walked.tar");
                fs::remove_all("/tmp/unpacked");
                fs::create_directories("/tmp/unpacked");
                const bool unpacked = common::run({"tar", "-xf", "/tmp/walked.tar", "-C", "/tmp/unpacked"}).ok();
                const auto written = writtenBelow("/tmp/unpacked");
                if (!members) {
                    ++refused;
                    continue;
                }
                ++compared;
                const auto named = namedBy(*members);
                // Whatever tar wrote was named; and all that was named, when tar ended well.
                for (const std::string& path : written)
                    EXPECT_TRUE(named.contains(path)) << "tar wrote " << path << ", which the walk didn't name";
                if (unpacked) {
                    EXPECT_EQ(written, named);
                }
            }
        }
    }
    // Both ways of ending are met.
    EXPECT_GT(refused, 100);
    EXPECT_GT(compared, 100);
}

TEST(TarWalk, PassesOverTheSizeThatAHeaderWithoutContentStates) {
    // Tar reads a link's, a folder's or a fifo's file as empty, whatever its header says: the next header follows.
    for (const char type : {'1', '2', '5', '6'}) {
        SCOPED_TRACE(std::string("type ") + type);
        const std::string archive =
            entry("etc/base", '0', "base") + header("etc/member", type, 512, type == '1' ? "etc/base" : "base") +
            entry("etc/skipped", '0') + entry("etc/after", '0', "after") + std::string(1024, '\0');
        ASSERT_TRUE(common::writeFile("/tmp/walked.tar", archive));
        const auto members = common::readTarMembers("/tmp/walked.tar");
        fs::remove_all("/tmp/unpacked");
        fs::create_directories("/tmp/unpacked");
        ASSERT_TRUE(common::run({"tar", "-xf", "/tmp/walked.tar", "-C", "/tmp/unpacked"}).ok());
        ASSERT_TRUE(members);
        EXPECT_EQ(namedBy(*members), writtenBelow("/tmp/unpacked"));
        EXPECT_TRUE(writtenBelow("/tmp/unpacked").contains("etc/skipped"));
    }
}

TEST(TarWalk, RefusesOnlyForAReason) {
    // A member named in the prefix field, as a long path may be.
    const std::string archive =
        header("name", '0', 4, {}, "etc/in/the/prefix") + padded("four") + std::string(1024, '\0');
    common::TarWalk walk;
    walk.feed(archive);
    ASSERT_TRUE(walk.members());
    EXPECT_EQ(walk.members()->at(0).path, "etc/in/the/prefix/name");
    EXPECT_FALSE(walk.refusal());

    // What tar strips from the front of a name, the walk strips too.
    for (const auto& [name, place] : std::vector<std::pair<std::string, std::string>>{{"/etc/rooted", "etc/rooted"},
                                                                                      {"../../etc/up", "etc/up"},
                                                                                      {"etc/x/../y", "y"},
                                                                                      {"a/../b/../c/d", "c/d"}}) {
        common::TarWalk stripped;
        stripped.feed(entry(name, '0', "x") + std::string(1024, '\0'));
        ASSERT_TRUE(stripped.members()) << name;
        EXPECT_EQ(stripped.members()->at(0).path, place);
    }

    // Keys that this tar passes over, but that another may follow to put a member elsewhere or make it another thing.
    for (const char* key : {"linkpath", "size", "GNU.sparse.name", "SCHILY.xattr.user.a", "hdrcharset"}) {
        common::TarWalk other;
        other.feed(entry("PaxHeader", 'x', paxRecord(key, "etc/elsewhere")) + entry("etc/a", '0', "a") +
                   std::string(1024, '\0'));
        EXPECT_EQ(other.refusal(), common::TarRefusal::OtherReading) << key;
    }

    common::TarWalk twice;
    twice.feed(entry("PaxHeader", 'x', paxRecord("path", "a")) + entry("PaxHeader", 'x', paxRecord("path", "b")) +
               entry("c", '0', "c") + std::string(1024, '\0'));
    EXPECT_FALSE(twice.members());
    EXPECT_EQ(twice.refusal(), common::TarRefusal::OtherReading);
}

} // namespace
