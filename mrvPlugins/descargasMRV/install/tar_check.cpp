#include "install/tar_check.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>

namespace descargas {
namespace {

constexpr std::size_t blockSize = 512;
constexpr std::size_t prefixAt = 345;

std::optional<std::uint64_t> octal(std::string_view field) {
    field.remove_prefix(std::min(field.find_first_not_of(' '), field.size()));
    std::uint64_t number = 0;
    const char* const end = std::from_chars(field.data(), field.data() + field.size(), number, 8).ptr;
    return end == field.data() + field.size() || *end == ' ' || *end == '\0' ? std::optional(number) : std::nullopt;
}

/// The size of the file that follows a named header; nothing for a size that can't be read.
std::optional<std::uint64_t> sizeAfter(const std::string& header) {
    // Links, devices, folders and pipes have no content, whatever size they state.
    const char type = header[156];
    return type >= '1' && type <= '6' ? 0 : octal(std::string_view(header).substr(124, 12));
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
    // Tar takes a header without a name, neither in its own field nor in the prefix, for an end block.
    if (block[0] == '\0' && block[prefixAt] == '\0') {
        // One that holds anything else would have tar pass over the files after it.
        if (stage == Stage::FirstHeader || block.find_first_not_of('\0') != std::string::npos)
            return Stage::Damaged;
        return stage == Stage::EndBlock ? Stage::Ended : Stage::EndBlock;
    }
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
