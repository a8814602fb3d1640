#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Turning the server's news text into the ticker's entries.
namespace descargas {

/// The first eight lines of the text that are news. The first one after a heading such as "*Skins*" begins with the
/// marker "[*Skins*] ". Very short lines and rules of hyphens are left out.
std::vector<std::string> newsEntries(std::string_view text);

/// An entry as the ticker shows it.
struct Headline {
    std::optional<std::string> category; ///< Nothing for an entry without a marker.
    std::string text;

    /// How long it takes to read.
    std::chrono::seconds dwell() const;
};

Headline readEntry(const std::string& entry);

} // namespace descargas
