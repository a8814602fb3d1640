#include "system/zip.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "system/device_folder.h"
#include "system/markers.h"
#include "system/state.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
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
    const auto marker = markerFor(name);
    return marker && std::ranges::find(imageSeals, *marker) != imageSeals.end();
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

/// Why unzip could write this name elsewhere than it says, or not at all; empty when it can't.
std::string doubtAboutName(const std::string& name) {
    if (std::ranges::any_of(name, [](char byte) { return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F; }))
        return _("a name holds a control character");
    const std::vector<std::string> parts = common::split(name, "/");
    if (name.empty() || name.starts_with('/') || std::ranges::find(parts, "..") != parts.end())
        return _("a name leads out of the folder that the zip is unpacked into");
    return {};
}

/// The name as it can be shown: a control character as \xHH.
std::string shownName(const std::string& name) {
    std::string shown;
    for (const char byte : name) {
        std::array<char, 5> hex{};
        std::snprintf(hex.data(), hex.size(), "\\x%02x", static_cast<unsigned char>(byte));
        shown += static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F ? hex.data() : std::string(1, byte);
    }
    return shown;
}

constexpr std::uint32_t encrypted = 1U;
constexpr std::uint32_t sizesAfterData = 8U;
constexpr std::uint32_t largeZip = 0xFFFFFFFFU;

/// Reads the member whose directory entry is `entry`, and says why unzip could read it otherwise.
std::string readMember(int fd, std::string_view entry, const std::string& name, std::int64_t directoryStart,
                       ZipMember& member) {
    constexpr std::size_t headerLength = 30;
    const std::uint32_t flags = number(entry, 8, 2);
    const std::uint32_t method = number(entry, 10, 2);
    const std::uint32_t packed = number(entry, 20, 4);
    member = {.name = name,
              .kind = kindOf(name, number(entry, 38, 4)),
              .size = number(entry, 24, 4),
              .crc = number(entry, 16, 4)};
    if (std::string doubt = doubtAboutName(name); !doubt.empty())
        return doubt;
    if ((flags & encrypted) != 0 || (method != 0 && method != 8) || (method == 0 && packed != member.size) ||
        packed == largeZip || member.size == largeZip)
        return _("a member is packed in a way that unzip can't unpack");
    const std::int64_t at = number(entry, 42, 4);
    const std::string header = bytesAt(fd, at, headerLength);
    if (header.size() < headerLength || !header.starts_with("PK\3\4"))
        return _("a member's own header differs from the zip's directory");
    const std::string headerName = bytesAt(fd, at + static_cast<std::int64_t>(headerLength), number(header, 26, 2));
    // Sizes that follow the data may leave zeros in the header, and unzip then takes the directory's.
    const bool later = (flags & sizesAfterData) != 0;
    const auto same = [&](std::size_t field, std::int64_t value) {
        return number(header, field, 4) == value || (later && number(header, field, 4) == 0);
    };
    const std::int64_t end =
        at + static_cast<std::int64_t>(headerLength + headerName.size() + number(header, 28, 2) + packed);
    if (number(header, 6, 2) != flags || number(header, 8, 2) != method || !same(14, member.crc) || !same(18, packed) ||
        !same(22, member.size) || headerName != name || end > directoryStart)
        return _("a member's own header differs from the zip's directory");
    return {};
}

/// Reads the zip: its one end record, the directory just before it, and each member's header.
ZipReading readFrom(int fd) {
    constexpr std::size_t endLength = 22;
    constexpr std::size_t peek = 65535 + endLength;
    constexpr std::size_t entryLength = 46;
    ZipReading reading;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return reading;
    const std::int64_t size = status.st_size;
    const std::int64_t tailStart = std::max<std::int64_t>(size - static_cast<std::int64_t>(peek), 0);
    const std::string tail = bytesAt(fd, tailStart, peek);
    // unzip takes the last end record, even one that is cut short, so that one must end the zip with its comment.
    const std::size_t record = tail.rfind("PK\5\6");
    reading.whole = record != std::string::npos;
    if (!reading.whole)
        return reading;
    const auto field = [&](std::size_t at, std::size_t length) { return number(tail, record + at, length); };
    const bool atEnd = record + endLength <= tail.size() && record + endLength + field(20, 2) == tail.size();
    const std::size_t count = atEnd ? field(10, 2) : 0;
    const std::int64_t directoryStart = atEnd ? field(16, 4) : 0;
    const std::int64_t directoryEnd = directoryStart + (atEnd ? field(12, 4) : 0);
    if (!atEnd || directoryEnd != tailStart + static_cast<std::int64_t>(record)) {
        reading.doubt = _("the zip does not end as every reader expects");
        return reading;
    }
    const std::string directory = bytesAt(fd, directoryStart, static_cast<std::size_t>(directoryEnd - directoryStart));
    std::set<std::string> places;
    std::size_t at = 0;
    for (std::size_t entry = 0; entry < count; ++entry) {
        if (at + entryLength > directory.size() || !std::string_view(directory).substr(at).starts_with("PK\1\2")) {
            reading.doubt = _("the zip does not end as every reader expects");
            return reading;
        }
        const std::string_view fields = std::string_view(directory).substr(at, entryLength);
        const std::string name = directory.substr(at + entryLength, number(fields, 28, 2));
        at += entryLength + number(fields, 28, 2) + number(fields, 30, 2) + number(fields, 32, 2);
        ZipMember& member = reading.members.emplace_back();
        std::string doubt = readMember(fd, fields, name, directoryStart, member);
        if (doubt.empty() && !places.insert(zipPlace(name)).second)
            doubt = _("two members of the zip have the same path");
        if (!doubt.empty()) {
            reading.doubt = doubt + ": " + shownName(name);
            return reading;
        }
    }
    if (at != directory.size())
        reading.doubt = _("the zip does not end as every reader expects");
    return reading;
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

std::string zipPlace(const std::string& name) {
    std::string place = std::filesystem::path(name).lexically_normal().string();
    while (place.ends_with('/'))
        place.pop_back();
    return place;
}

bool ZipMember::isSeal() const {
    return isSealName(baseName());
}

std::optional<OpenedZip> OpenedZip::open(const std::string& zip) {
    const int fd = ::open(zip.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        return OpenedZip(fd, status);
    if (fd >= 0)
        close(fd);
    return std::nullopt;
}

OpenedZip::OpenedZip(int fd, const struct stat& status)
    : fd(fd), opened(status), through("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd)) {}

OpenedZip::OpenedZip(OpenedZip&& other) noexcept
    : fd(std::exchange(other.fd, -1)), opened(other.opened), through(std::move(other.through)) {}

OpenedZip::~OpenedZip() {
    if (fd >= 0)
        close(fd);
}

bool OpenedZip::unchanged() const {
    struct stat now {};
    return fstat(fd, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino &&
           now.st_size == opened.st_size && now.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec;
}

ZipReading readZip(const OpenedZip& zip) {
    return readFrom(zip.descriptor());
}

std::uint32_t zipChecksum(std::string_view bytes, std::uint32_t crc) {
    crc = ~crc;
    for (const char byte : bytes)
        crc = checksumTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFFU] ^ (crc >> 8U);
    return ~crc;
}

bool checksumsMatch(const std::vector<ZipMember>& members, const std::string& rutainstall,
                    const std::set<std::string>& kept) {
    for (const ZipMember& member : members) {
        if (member.kind != ZipMember::Kind::File || member.isSeal() || kept.contains(member.name))
            continue;
        const std::string folder = member.folder();
        const std::string name = member.baseName();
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

bool verificaDes(const std::string& archivo, const std::string& rutainstall, const std::set<std::string>& kept) {
    for (const ZipEntry& entry : devzip(archivo)) {
        if (entry.size > 0 && !entry.isSeal() && !kept.contains(entry.folder + entry.name) &&
            !ziparchivook(entry, rutainstall)) {
            recordMismatch(rutainstall, entry.folder, entry.name, std::to_string(entry.size));
            return false;
        }
    }
    return true;
}

} // namespace newfirms
