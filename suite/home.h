#pragma once

#include "gui/lists.h"
#include "gui/plugin.h"

namespace suite {

/// What the suite does at every boot: opens the home menu, loads the catalogue plugin and calls its start-up entries.
void start(gui::Session& session);

/// Opens the home menu's entry of that key. Throws when there is none.
void openEntry(gui::Session& session, const std::string& key);

inline constexpr const char* catalogueKey = "descargas";

} // namespace suite
