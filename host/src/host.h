#pragma once

#include "common/translation.h"
#include "gui/geometry.h"
#include "gui/plugin.h"

/// What the program that runs the GUI, and the menu suite, need of the host beyond the plugins' interface.
namespace gui {

/// Call once, before anything else. `overrides` are settings that hold for this run, whatever the file says.
void initialise(Size desktop, const std::map<std::string, std::string>& overrides);

/// Reads the settings file and declares the image's own entries.
void loadSettings(const std::map<std::string, std::string>& overrides);

/// Loads a plugin's library for good and gives the address of one of its names. Throws when either fails.
void* pluginSymbol(const std::string& library, const char* name);

/// What the plugins loaded so far offer. Each `icon` is a whole path.
const std::vector<PluginDescriptor>& pluginDescriptors();

/// The GUI's own translation lookup.
inline std::string _(const std::string& text) {
    return common::translate(text);
}

} // namespace gui
