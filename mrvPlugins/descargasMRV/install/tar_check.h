#pragma once

#include <string>
#include <vector>

namespace descargas {

/// The command that prints the tar archive in a file, plain or gzipped, for a `common::TarWalk` to follow. It fails
/// when the compression is damaged.
std::vector<std::string> printTarCommand(const std::string& path);

} // namespace descargas
