/*
 * Lists the names of the remote control's keys and looks names up in that list.
 */
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace gui {

/// The keys of the remote control.
inline constexpr std::array<std::string_view, 23> remoteKeys{
    "ok",   "exit", "up", "down", "left", "right", "red", "green", "yellow", "blue", "menu", "info",
    "text", "0",    "1",  "2",    "3",    "4",     "5",   "6",     "7",      "8",    "9"};

// The comparison is exact: "ok" is a key, "OK" is not.
inline bool isRemoteKey(std::string_view name) {
    return std::find(remoteKeys.begin(), remoteKeys.end(), name) != remoteKeys.end();
}

} // namespace gui
