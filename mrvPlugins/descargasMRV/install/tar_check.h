#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace descargas {

/// The command that prints the tar archive in a file, plain or gzipped. It fails when the compression is damaged.
std::vector<std::string> printTarCommand(const std::string& path);

/// Follows a tar archive from header to header as its bytes arrive, the way the box's tar reads it, to see whether it
/// reaches its end. Tar itself takes an archive that was cut between two files for a whole one, and when it reads a
/// file by seeking, also one that was cut inside a file. Whether each header is sound is left to tar.
class TarCheck {
public:
    void feed(std::string_view bytes);

    /// Whether headers, each followed by its file, have led to two empty blocks, or to one and the archive's end. Tar
    /// reads on after one alone. What comes after the end doesn't matter.
    bool isWhole() const;

private:
    enum class Stage { FirstHeader, Headers, EndBlock, Ended, Damaged };

    Stage afterBlock();

    Stage stage = Stage::FirstHeader;
    std::string block;           ///< As much of the next block as has arrived.
    std::uint64_t fileBytes = 0; ///< How many bytes are still to pass before that block.
};

} // namespace descargas
