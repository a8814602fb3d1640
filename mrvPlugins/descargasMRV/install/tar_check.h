#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace descargas {

/// The command that prints the tar archive in a file, plain or gzipped. It fails when the compression is damaged.
std::vector<std::string> printTarCommand(const std::string& path);

/// Follows a tar archive from header to header as its bytes arrive. Tar itself notices damage only when it has
/// overwritten all that comes before, and takes an archive that was cut between two files for a whole one.
class TarCheck {
public:
    void feed(std::string_view bytes);

    /// Whether sound headers, each followed by its file, have led to the empty block that ends an archive. Tar reads
    /// one block more, so that must be empty too, or absent; what comes after it doesn't matter.
    bool isWhole() const;

private:
    enum class Stage { FirstHeader, Headers, EndBlock, Ended, Damaged };

    Stage afterBlock();

    Stage stage = Stage::FirstHeader;
    std::string block;           ///< As much of the next block as has arrived.
    std::uint64_t fileBytes = 0; ///< How many bytes are still to pass before that block.
};

} // namespace descargas
