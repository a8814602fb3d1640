#include "install/tar_check.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <numeric>
#include <optional>

namespace descargas {
namespace {

constexpr std::size_t blockSize = 512;

std::optional<std::uint64_t> octal(std::string_view field) {
    field.remove_prefix(std::min(field.find_first_not_of(' '), field.size()));
    std::uint64_t number = 0;
    const char* const end = std::from_chars(field.data(), field.data() + field.size(), number, 8).ptr;
    return end == field.data() + field.size() || *end == ' ' || *end == '\0' ? std::optional(number) : std::nullopt;
}

template <class Byte>
std::uint64_t sumOf(const std::string& bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), 0, [](int sum, char byte) { return sum + Byte(byte); });
}

/// The size of the file that follows a header; nothing for a header that is damaged.
std::optional<std::uint64_t> sizeAfter(std::string header) {
    const auto checksum = octal(header.substr(148, 8));
    header.replace(148, 8, 8, ' ');
    // Some archivers add the bytes up with their signs.
    if (checksum != sumOf<unsigned char>(header) && checksum != sumOf<signed char>(header))
        return std::nullopt;
    // Links, devices, folders and pipes have no content, whatever size they state.
    const char type = header[156];
    return type >= '1' && type <= '6' ? 0 : octal(header.substr(124, 12));
}

} // namespace

std::vector<std::string> printTarCommand(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (file.get() == 0x1f && file.get() == 0x8b)
        return {"gzip", "-dc", path};
    return {"cat", path};
}

void TarCheck::feed(std::string_view bytes) {
    while (!bytes.empty() && stage != Stage::Ended && stage != Stage::Damaged) {
        const auto passed = static_cast<std::size_t>(std::min<std::uint64_t>(fileBytes, bytes.size()));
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

TarCheck::Stage TarCheck::afterBlock() {
    const bool empty = block.find_first_not_of('\0') == std::string::npos;
    if (stage == Stage::EndBlock)
        return empty ? Stage::Ended : Stage::Damaged;
    if (stage == Stage::Headers && empty)
        return Stage::EndBlock;
    const auto size = sizeAfter(block);
    if (!size)
        return Stage::Damaged;
    fileBytes = (*size + blockSize - 1) / blockSize * blockSize;
    return Stage::Headers;
}

bool TarCheck::isWhole() const {
    return stage == Stage::Ended || (stage == Stage::EndBlock && block.empty());
}

} // namespace descargas
