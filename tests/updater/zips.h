#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// Writes zips byte by byte, so that a test can make one whose parts disagree, as no zip program would.
namespace zips {

inline std::string number(std::uint64_t value, int count) {
    std::string bytes;
    for (; count-- > 0; value >>= 8U)
        bytes += static_cast<char>(value & 0xFFU);
    return bytes;
}

inline std::uint32_t checksum(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : data) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) != 0 ? 0xEDB88320U ^ (crc >> 1U) : crc >> 1U;
    }
    return ~crc;
}

inline constexpr unsigned fileMode = 0100644;
inline constexpr unsigned linkMode = 0120777;
inline constexpr unsigned folderMode = 0040755;

/// A member stored as it is, made on a Unix system. Its kind is in `mode`, and a link's target is its content.
struct Member {
    std::string name; ///< A folder's ends in "/".
    std::string content;
    unsigned mode = fileMode;
    bool damaged = false; ///< One byte differs from what the zip's checksum says.
    /// What the member's own header says instead of the directory.
    std::optional<std::string> headerName = {};
    std::optional<std::uint32_t> headerSize = {};       ///< Both sizes.
    std::optional<std::uint32_t> headerPackedSize = {}; ///< The packed size alone.
    std::optional<std::uint32_t> headerChecksum = {};
    std::optional<std::uint16_t> headerMethod = {};
    bool sizesAfterData = false;               ///< The header holds zeros, and a descriptor follows the data.
    std::optional<std::string> deflated = {};  ///< The bytes stored for the content, packed; else the content as it is.
    std::optional<std::uint16_t> packing = {}; ///< The packing that the header and the directory both name.
};

/// The members' headers and data, and the directory of them, whose entries count from `start`.
struct Parts {
    std::string members;
    std::string directory;
    std::size_t count = 0;
};

inline Parts parts(const std::vector<Member>& members, std::size_t start = 0) {
    Parts made;
    for (const Member& member : members) {
        std::string data = member.deflated.value_or(member.content);
        const std::uint16_t flags = member.sizesAfterData ? 8 : 0;
        const std::uint16_t method = member.packing.value_or(member.deflated ? 8 : 0);
        const std::uint32_t crc = checksum(member.content);
        const auto facts = [&](std::uint16_t packing, std::uint32_t sum, std::uint32_t packed, std::uint32_t size,
                               const std::string& name) {
            return number(10, 2) + number(flags, 2) + number(packing, 2) + number(0, 4) + number(sum, 4) +
                   number(packed, 4) + number(size, 4) + number(name.size(), 2) + number(0, 2);
        };
        const std::string header =
            member.sizesAfterData
                ? facts(method, 0, 0, 0, member.headerName.value_or(member.name))
                : facts(member.headerMethod.value_or(method), member.headerChecksum.value_or(crc),
                        member.headerPackedSize.value_or(member.headerSize.value_or(data.size())),
                        member.headerSize.value_or(member.content.size()), member.headerName.value_or(member.name));
        made.directory += "PK\1\2" + number(0x0314, 2) +
                          facts(method, crc, data.size(), member.content.size(), member.name) + number(0, 6) +
                          number(std::uint64_t{member.mode} << 16U, 4) + number(start + made.members.size(), 4) +
                          member.name;
        if (member.damaged)
            data.back() ^= 1;
        made.members += "PK\3\4" + header + member.headerName.value_or(member.name) + data;
        if (member.sizesAfterData)
            made.members += "PK\7\10" + number(crc, 4) + number(data.size(), 4) + number(member.content.size(), 4);
        ++made.count;
    }
    return made;
}

/// The end record of a directory of `count` entries.
inline std::string end(std::size_t count, std::size_t directorySize, std::size_t directoryStart,
                       const std::string& comment = "") {
    return "PK\5\6" + number(0, 4) + number(count, 2) + number(count, 2) + number(directorySize, 4) +
           number(directoryStart, 4) + number(comment.size(), 2) + comment;
}

/// A zip as a zip program would write it.
inline std::string zip(const std::vector<Member>& members) {
    const Parts made = parts(members);
    return made.members + made.directory + end(made.count, made.directory.size(), made.members.size());
}

} // namespace zips
