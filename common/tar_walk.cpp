#include "common/tar_walk.h"

#include "common/process.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace common {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t blockSize = 512;

/// Where each field of a header lies in its block.
struct Field {
    std::size_t at;
    std::size_t length;
};
namespace header {
constexpr Field name{0, 100};
constexpr Field size{124, 12};
constexpr Field mtime{136, 12};
constexpr Field typeFlag{156, 1};
constexpr Field magic{257, 6};
constexpr Field prefix{345, 155};
} // namespace header

/// The bytes of an archive, gunzipped when they are gzipped, in the order in which they come.
class ArchiveBytes {
public:
    explicit ArchiveBytes(const std::string& archive) {
        std::string start(2, '\0');
        fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && pread(fd, start.data(), 2, 0) == 2 && start == "\x1f\x8b") {
            ::close(fd);
            fd = -1;
            gunzip.emplace(std::vector<std::string>{"gzip", "-dc", archive}, Streams::Output);
        }
    }
    ~ArchiveBytes() {
        if (fd >= 0)
            ::close(fd);
    }
    ArchiveBytes(const ArchiveBytes&) = delete;
    ArchiveBytes& operator=(const ArchiveBytes&) = delete;

    /// The bytes that come next; none at the end.
    std::string next() {
        if (!gunzip) {
            std::string bytes(chunk, '\0');
            const ssize_t count = fd < 0 ? -1 : TEMP_FAILURE_RETRY(::read(fd, bytes.data(), bytes.size()));
            bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
            return bytes;
        }
        while (gunzip->outputFd() >= 0) {
            pollfd pipe{.fd = gunzip->outputFd(), .events = POLLIN, .revents = 0};
            poll(&pipe, 1, 100);
            if (std::string bytes = gunzip->read(); !bytes.empty())
                return bytes;
        }
        return {};
    }

    /// Whether the bytes came to their end as they should. Waits for gzip's end.
    bool whole() {
        while (gunzip && !gunzip->status())
            poll(nullptr, 0, 1);
        return !gunzip || gunzip->status() == 0;
    }

private:
    static constexpr std::size_t chunk = 65536;

    int fd = -1;
    std::optional<Child> gunzip;
};

std::string_view bytesOf(std::string_view block, Field field) {
    return block.substr(field.at, field.length);
}

/// A text field, up to its NUL.
std::string text(std::string_view block, Field field) {
    const std::string_view bytes = bytesOf(block, field);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

/// Octal, or base 256 when the first byte's high bit is set.
std::optional<std::uint64_t> number(std::string_view block, Field field) {
    std::string_view bytes = bytesOf(block, field);
    if ((static_cast<unsigned char>(bytes[0]) & 0x80U) != 0) {
        std::uint64_t value = static_cast<unsigned char>(bytes[0]) & 0x7fU;
        for (const char byte : bytes.substr(1))
            value = value << 8U | static_cast<unsigned char>(byte);
        return value;
    }
    bytes.remove_prefix(std::min(bytes.find_first_not_of(' '), bytes.size()));
    std::uint64_t value = 0;
    const char* const end = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value, 8).ptr;
    return end == bytes.data() + bytes.size() || *end == ' ' || *end == '\0' ? std::optional(value) : std::nullopt;
}

bool hasControlByte(std::string_view name) {
    return std::ranges::any_of(name, [](char byte) {
        const auto code = static_cast<unsigned char>(byte);
        return code < 0x20 || code == 0x7f;
    });
}

/// The keys of a pax header that change neither where a member goes nor what it is, besides "path".
bool isHarmlessKey(std::string_view key) {
    return key == "mtime" || key == "atime" || key == "ctime" || key == "uid" || key == "gid" || key == "uname" ||
           key == "gname" || key == "comment";
}

struct Pax {
    std::optional<std::string> path;
    bool readable = true; ///< Every record is whole, and its key known.
};

/// The records of a pax header, "LENGTH KEY=VALUE\n" each.
Pax paxRecords(std::string_view records) {
    Pax pax;
    while (!records.empty() && pax.readable) {
        std::size_t length = 0;
        const char* const digits = std::from_chars(records.data(), records.data() + records.size(), length).ptr;
        const std::string_view record = records.substr(0, length);
        const std::size_t gap = record.find(' ');
        const std::size_t equals = record.find('=');
        pax.readable = length > 0 && length <= records.size() && gap != std::string_view::npos &&
                       digits == records.data() + gap && equals != std::string_view::npos && gap < equals &&
                       record.back() == '\n';
        if (!pax.readable)
            break;
        const std::string_view key = record.substr(gap + 1, equals - gap - 1);
        const std::string_view value = record.substr(equals + 1, record.size() - equals - 2);
        if (key == "path")
            pax.path = std::string(value);
        else
            pax.readable = isHarmlessKey(key);
        records.remove_prefix(length);
    }
    return pax;
}

/// As the box's tar strips a name: leading "/" and "../", and everything up to the last "/../". Nothing for a name in
/// which ".." is left, or "." other than at its start: tar would place it elsewhere than the name says.
std::optional<fs::path> tarPlace(std::string_view name) {
    for (bool stripped = true; stripped;) {
        stripped = true;
        if (name.starts_with('/'))
            name.remove_prefix(1);
        else if (name.starts_with("../"))
            name.remove_prefix(3);
        else if (const std::size_t up = name.find("/../"); up != std::string_view::npos)
            name.remove_prefix(up + 4);
        else
            stripped = false;
    }
    // Tar would make a folder of what comes before a "." in the middle, whatever the member is.
    const fs::path given(name);
    bool first = true;
    for (const fs::path& part : given) {
        if (part == ".." || (part == "." && !first))
            return std::nullopt;
        first = false;
    }
    fs::path place = given.lexically_normal();
    if (!place.empty() && !place.has_filename())
        place = place.parent_path();
    return place.empty() ? fs::path(".") : place;
}

} // namespace

void TarWalk::feed(std::string_view bytes) {
    while (!bytes.empty() && stage != Stage::Ended && stage != Stage::Damaged) {
        const auto passed = static_cast<std::size_t>(std::min<std::uint64_t>(fileBytes, bytes.size()));
        const auto naming = static_cast<std::size_t>(std::min<std::uint64_t>(namedBytes, passed));
        named.append(bytes.substr(0, naming));
        namedBytes -= naming;
        fileBytes -= passed;
        const std::string_view part = bytes.substr(passed, blockSize - block.size());
        block += part;
        bytes.remove_prefix(passed + part.size());
        if (block.size() == blockSize) {
            stage = afterBlock();
            block.clear();
        }
    }
}

TarWalk::Stage TarWalk::afterBlock() {
    // Tar takes a header without a name, neither in its own field nor in the prefix, for an end block.
    if (block[header::name.at] == '\0' && block[header::prefix.at] == '\0') {
        // One that holds anything else would have tar pass over the files after it.
        if (stage == Stage::FirstHeader || block.find_first_not_of('\0') != std::string::npos)
            return Stage::Damaged;
        return stage == Stage::EndBlock ? Stage::Ended : Stage::EndBlock;
    }
    // Links, devices, folders and pipes have no content, whatever size they state.
    const char type = block[header::typeFlag.at];
    const auto size = type >= '1' && type <= '6' ? std::optional<std::uint64_t>(0) : number(block, header::size);
    if (!size)
        return Stage::Damaged;
    fileBytes = (*size + blockSize - 1) / blockSize * blockSize;
    meet();
    if (type == 'L' || type == 'K' || type == 'x') {
        if (*size > longestExtension)
            refuse(TarRefusal::OtherReading);
        extension = type;
        namedBytes = *size;
    }
    return Stage::Headers;
}

void TarWalk::refuse(TarRefusal why) {
    if (met)
        refused = why;
    met.reset();
}

void TarWalk::meet() {
    if (extension == 'L') {
        const std::size_t end = named.find('\0');
        if (end != std::string::npos && named.find_first_not_of('\0', end) != std::string::npos)
            refuse(TarRefusal::OtherReading);
        longName = named.substr(0, end);
    } else if (extension == 'x') {
        Pax pax = paxRecords(named);
        if (!pax.readable)
            refuse(TarRefusal::OtherReading);
        paxPath = std::move(pax.path);
    }
    extension = 0;
    named.clear();
    const char type = block[header::typeFlag.at];
    if (!bytesOf(block, header::magic).starts_with("ustar"))
        refuse(TarRefusal::OtherReading);
    if (!met)
        return;
    if (type == 'g' || (type == 'K' && ++longLinks > 1) || ((type == 'L' || type == 'x') && ++extensions > 1))
        return refuse(TarRefusal::OtherReading);
    if (type == 'L' || type == 'x' || type == 'K')
        return;
    extensions = 0;
    longLinks = 0;
    std::string name = text(block, header::name);
    if (std::string prefix = text(block, header::prefix); !prefix.empty())
        name = prefix.append("/").append(name);
    name = std::exchange(paxPath, std::nullopt).value_or(std::exchange(longName, std::nullopt).value_or(name));
    // A plain file whose name ends in "/" is still a file to this tar.
    const bool folder = type == '5';
    const auto place = hasControlByte(name) ? std::nullopt : tarPlace(name);
    if (!place)
        return refuse(TarRefusal::OtherReading);
    // A member that lies below one that is no folder: "." itself, or a folder on its way.
    bool through = *place != "." && noFolders.contains(".");
    for (fs::path up = place->parent_path(); !through && !up.empty(); up = up.parent_path())
        through = noFolders.contains(up);
    if (through)
        return refuse(TarRefusal::ThroughLink);
    if (!folder)
        noFolders.insert(*place);
    const bool hasContent = type == '0' || type == '\0' || type == '7';
    met->push_back({.path = *place,
                    .folder = folder,
                    .type = type == '\0' ? '0' : type,
                    .size = hasContent ? number(block, header::size).value_or(0) : 0,
                    .mtime = static_cast<std::int64_t>(number(block, header::mtime).value_or(0))});
}

bool TarWalk::isWhole() const {
    return stage == Stage::Ended || (stage == Stage::EndBlock && block.empty());
}

std::optional<std::vector<TarMember>> readTarMembers(const std::string& archive) {
    ArchiveBytes bytes(archive);
    TarWalk walk;
    for (std::string part = bytes.next(); !part.empty(); part = bytes.next())
        walk.feed(part);
    if (!bytes.whole() || !walk.isWhole())
        return std::nullopt;
    return walk.members();
}

} // namespace common
