#include "system/zip.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "system/device_folder.h"
#include "system/markers.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace newfirms {
namespace {

/// Reads a row such as "     1000  01-05-2024 14:07   update/box/kernel.bin".
std::optional<ZipEntry> parseRow(const std::string& row) {
    constexpr std::string_view beforeName = "   ";
    const std::vector<std::string> words = common::splitWords(row);
    if (words.size() < 4)
        return std::nullopt;
    const auto size = common::parseInteger(words[0]);
    const std::size_t gap = row.find(beforeName, row.find(':'));
    if (!size || gap == std::string::npos)
        return std::nullopt;
    const std::string path = row.substr(gap + beforeName.size());
    const std::size_t nameStart = path.rfind('/') + 1;
    return ZipEntry{.size = *size, .folder = path.substr(0, nameStart), .name = path.substr(nameStart)};
}

/// Whether one file arrived whole below `ruta`.
bool ziparchivook(const ZipEntry& elemento, const std::string& ruta) {
    const std::string path = elemento.folder + elemento.name;
    if (const auto size = common::fileSize(ruta + path))
        return *size == elemento.size;
    // unzip lists "?" for each byte that it can't print, so such a file can't be looked up.
    return common::contains(path, "?");
}

/// Names the file that didn't match, and what the zip says of it.
void recordMismatch(const std::string& rutainstall, const std::string& folder, const std::string& name,
                    const std::string& expected) {
    std::string line = rutainstall;
    line += " :: ";
    line += folder;
    line += " :: ";
    line += name;
    line += '-';
    line += expected;
    line += '\n';
    common::writeFile(zipMismatchFile, line);
}

bool isSealName(const std::string& name) {
    return std::ranges::find(imageSeals, name) != imageSeals.end();
}

/// A little-endian number in the zip's bytes.
std::uint32_t number(std::string_view bytes, std::size_t at, std::size_t length) {
    std::uint32_t value = 0;
    for (std::size_t byte = length; byte-- > 0;)
        value = value << 8U | static_cast<unsigned char>(bytes[at + byte]);
    return value;
}

/// What unzip makes of a member: a folder by its name, and a link, device or fifo by the mode that it was stored with.
ZipMember::Kind kindOf(const std::string& name, std::uint32_t externalAttributes) {
    constexpr std::uint32_t typeBits = 0170000;
    const std::uint32_t type = externalAttributes >> 16U & typeBits;
    if (name.ends_with('/'))
        return ZipMember::Kind::Folder;
    return type == 0 || type == 0100000 || type == 0040000 ? ZipMember::Kind::File : ZipMember::Kind::Other;
}

/// The bytes of the zip from `at` on, at most `length` of them.
std::string bytesAt(int fd, std::int64_t at, std::size_t length) {
    std::string bytes(length, '\0');
    const ssize_t count = pread(fd, bytes.data(), length, at);
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    return bytes;
}

/// Reads the central directory as unzip finds it: the last end record in the zip's last 64 KiB whose directory
/// begins before that record.
std::optional<std::vector<ZipMember>> centralDirectory(int fd) {
    constexpr std::size_t peek = std::size_t{64} * 1024;
    constexpr std::size_t endLength = 22;
    constexpr std::size_t headerLength = 46;
    const std::int64_t size = lseek(fd, 0, SEEK_END);
    const std::int64_t tailStart = std::max<std::int64_t>(size - static_cast<std::int64_t>(peek), 0);
    const std::string tail = bytesAt(fd, tailStart, peek);
    std::optional<std::int64_t> start;
    for (std::size_t at = tail.find("PK\5\6"); at != std::string::npos && at + endLength <= tail.size();
         at = tail.find("PK\5\6", at + 1)) {
        if (static_cast<std::int64_t>(number(tail, at + 16, 4)) < tailStart + static_cast<std::int64_t>(at) + 3)
            start = number(tail, at + 16, 4);
    }
    std::vector<ZipMember> members;
    if (!start)
        return members;
    for (std::int64_t at = *start;;) {
        const std::string header = bytesAt(fd, at, headerLength);
        // After the directory comes its end record, or the larger one of a zip that outgrew 4 GiB.
        if (header.starts_with("PK\5\6") || header.starts_with("PK\6\6"))
            return members;
        if (header.size() < headerLength || !header.starts_with("PK\1\2"))
            return std::nullopt;
        const std::size_t nameLength = number(header, 28, 2);
        const std::string name = bytesAt(fd, at + static_cast<std::int64_t>(headerLength), nameLength);
        if (name.size() < nameLength)
            return std::nullopt;
        members.push_back({.name = name, .kind = kindOf(name, number(header, 38, 4)), .crc = number(header, 16, 4)});
        at += static_cast<std::int64_t>(headerLength + nameLength + number(header, 30, 2) + number(header, 32, 2));
    }
}

/// The table of the zip's checksum, one entry for each value of a byte.
constexpr std::array<std::uint32_t, 256> checksumTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < table.size(); ++byte) {
        std::uint32_t value = byte;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1U) != 0 ? 0xEDB88320U ^ (value >> 1U) : value >> 1U;
        table[byte] = value;
    }
    return table;
}();

} // namespace

bool ZipMember::isSeal() const {
    return isSealName(name.substr(name.rfind('/') + 1));
}

std::optional<std::vector<ZipMember>> zipMembers(const std::string& zip) {
    const int fd = open(zip.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto members = centralDirectory(fd);
    close(fd);
    return members;
}

std::uint32_t zipChecksum(std::string_view bytes, std::uint32_t crc) {
    crc = ~crc;
    for (const char byte : bytes)
        crc = checksumTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFFU] ^ (crc >> 8U);
    return ~crc;
}

bool checksumsMatch(const std::vector<ZipMember>& members, const std::string& rutainstall) {
    for (const ZipMember& member : members) {
        if (member.kind != ZipMember::Kind::File || member.isSeal())
            continue;
        const std::size_t nameStart = member.name.rfind('/') + 1;
        const std::string folder = member.name.substr(0, nameStart);
        const std::string name = member.name.substr(nameStart);
        std::uint32_t crc = 0;
        const auto holder = DeviceFolder::open(rutainstall + folder);
        if (!holder || !holder->readInParts(name, [&](std::string_view part) { crc = zipChecksum(part, crc); }) ||
            crc != member.crc) {
            std::array<char, 9> hex{};
            std::snprintf(hex.data(), hex.size(), "%08x", member.crc);
            recordMismatch(rutainstall, folder, name, std::string("checksum ") + hex.data());
            return false;
        }
    }
    return true;
}

bool ZipEntry::isSeal() const {
    return isSealName(name);
}

std::vector<ZipEntry> devzip(const std::string& ruta) {
    std::vector<ZipEntry> entries;
    for (const std::string& row : common::split(common::run({"unzip", "-l", ruta}).output, "\n")) {
        if (auto entry = parseRow(row))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

bool verificaDes(const std::string& archivo, const std::string& rutainstall) {
    for (const ZipEntry& entry : devzip(archivo)) {
        if (entry.size > 0 && !entry.isSeal() && !ziparchivook(entry, rutainstall)) {
            recordMismatch(rutainstall, entry.folder, entry.name, std::to_string(entry.size));
            return false;
        }
    }
    return true;
}

} // namespace newfirms
