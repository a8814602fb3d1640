#pragma once

#include "gui/screen.h"

#include <optional>
#include <variant>

namespace gui {

/// What the GUI calls when the user chooses a plugin.
using Opener = std::function<void(Session&)>;

struct MenuEntry {
    std::string text;
    Opener open;
    std::string key;
    std::optional<int> weight{};
};

/// Gives a plugin's entries for the menu of that id ("setup", "extended" …).
using MenuHook = std::function<std::vector<MenuEntry>(const std::string& menuid)>;

/// A screen for the GUI's start. Wizards run one after the other, lowest priority first.
struct Wizard {
    int priority = 0;
    Opener open;
};

/// One thing that a plugin offers. `fnc` holds the kind of function that `where` calls for.
struct PluginDescriptor {
    enum Where { WHERE_PLUGINMENU, WHERE_MENU, WHERE_WIZARD };

    std::string name{};
    std::string description{};
    Where where = WHERE_PLUGINMENU;
    std::string icon{}; ///< A file in the plugin's folder.
    std::variant<Opener, MenuHook, Wizard> fnc{};
    bool needsRestart = false;
};

namespace plugins {
/// Loads the plugins that have appeared under `folder` since the last call.
void readPluginList(const std::string& folder);
} // namespace plugins

/// Opens a screen that belongs to another package. `argument` is the one text it may be handed, such as the flash
/// screens' `destpath`; `closed`, if not empty, runs when it has closed.
using ExternalScreen = std::function<void(Session&, const std::string& argument, Callback closed)>;

/// Look up a screen or a function of an optional package, by its module ("Screens.PluginBrowser") and its name. The
/// result is empty when that package isn't installed. The image may have:
///
///     Screens.PluginBrowser                                         PluginDownloadBrowser
///     Screens.FlashManager                                          FlashManager
///     Plugins.SystemPlugins.SoftwareManager.plugin                  PluginManager
///     Plugins.SystemPlugins.SoftwareManager.Flash_online            FlashOnline
///     Plugins.SystemPlugins.DeviceManager.HddSetup                  HddSetup
///     Plugins.Extensions.TalvoroPlug.plugin                         TalvoroPlug
///     Plugins.Extensions.zelDormix.plugin                           UpdateSkin()
///     Plugins.Extensions.morvoMenu.mrvPlugins.mhw2Timer.seletequiv  updateMhw2()
ExternalScreen findScreen(const std::string& module, const std::string& name);
Callback findFunction(const std::string& module, const std::string& name);

} // namespace gui

/// The entry point of a plugin that the GUI loads itself: called once, it adds what the plugin offers.
extern "C" void Plugins(std::vector<gui::PluginDescriptor>& descriptors);
