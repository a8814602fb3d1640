/*
 * Shows the home menu, which gathers the entries that plugins would add to a receiver's separate
 * menus, and starts the suite. menuItems builds the entries from the catalogue plugin's library
 * and from the registered plugin descriptors. Home draws them and opens the selected one, while
 * openEntry finds one by its key without going through the screen. start opens Home before it
 * calls the catalogue's start-up entries, and where the catalogue's file is absent, both its menu
 * entries and those calls are left out.
 */
#include "suite/home.h"

#include "common/files.h"
#include "common/layout.h"
#include "gui/system.h"
#include "host/src/host.h"
#include "skins.h"
#include "suite/downloads.h"

#include <stdexcept>

namespace suite {
namespace {

using common::fhd;
using gui::_;

std::string cataloguePlugin() {
    return gui::resolveFilename(gui::SCOPE_PLUGINS, "Extensions/morvoMenu/mrvPlugins/descargasMRV/descargasplug.so");
}

// The symbol is cast to whatever type the caller names and nothing checks it, so Function has to
// match the signature that the library's entry really has.
template <class Function>
Function* catalogueEntry(const char* name) {
    return reinterpret_cast<Function*>(gui::pluginSymbol(cataloguePlugin(), name));
}

struct Item {
    gui::MenuEntry entry;
    std::string place; ///< Where a receiver's menus would have it.
    std::string icon;
};

std::vector<Item> menuItems() {
    const auto picture = [](const std::string& name) {
        return gui::resolveFilename(gui::SCOPE_PLUGINS, "Extensions/morvoMenu/imgvk/home-" + name + ".png");
    };
    std::vector<Item> items;
    // Looked up each time the list is built, so the two entries come and go with the file.
    if (common::fileExists(cataloguePlugin())) {
        const auto entry = [](const char* name) {
            // The symbol is fetched when the entry is opened, not while the list is built. The
            // lambda keeps the bare pointer, which is fine for the string literals passed below.
            return [name](gui::Session& session) { catalogueEntry<void(gui::Session&)>(name)(session); };
        };
        items.push_back({{_("Talvoro Downloads"), entry("main"), catalogueKey}, _("Menu suite"), picture("downloads")});
        items.push_back({{_("Talvoro News"), entry("openChkUpdates"), "news"}, _("Menu suite"), picture("news")});
    }
    for (const gui::PluginDescriptor& plugin : gui::pluginDescriptors()) {
        const std::string icon = plugin.icon.empty() ? picture("plugin") : plugin.icon;
        // where decides what fnc holds: an Opener for the plugin menu, a MenuHook for the other
        // menus. std::get throws if a descriptor breaks that pairing. These entries get an empty
        // key, so openEntry can't tell them apart.
        if (plugin.where == gui::PluginDescriptor::WHERE_PLUGINMENU)
            items.push_back({{plugin.name, std::get<gui::Opener>(plugin.fnc), {}}, _("Plugins"), icon});
        if (plugin.where != gui::PluginDescriptor::WHERE_MENU)
            continue;
        // Each hook is asked once for each menu, and may answer with several entries or none. The
        // USB tuner manager, for instance, gives one for "setup" and nothing for "extended".
        for (const auto& [menuid, place] :
             {std::pair{"setup", _("Setup")}, std::pair{"extended", _("Extended menu")}}) {
            for (gui::MenuEntry& entry : std::get<gui::MenuHook>(plugin.fnc)(menuid))
                items.push_back({std::move(entry), place, icon});
        }
    }
    return items;
}

/// Lists everything that the plugins offer, and tells which keyboard key is which remote key.
class Home : public gui::Screen {
public:
    explicit Home(gui::Session& session) : Screen(session, "Home", skins::Home) {
        setTitle(_("Talvoro demo receiver"));
        add<gui::Label>("legend", _("Remote control on the keyboard"));
        add<gui::Label>("remote", _("OK\nEXIT\nArrows\nRed\nGreen\nYellow\nBlue\nMENU, INFO, TEXT\n0 to 9"));
        add<gui::Label>("keyboard", _("Enter\nEsc, Backspace\nArrows\nR, F1\nG, F2\nY, F3\nB, F4\nM, I, T\n0 to 9"));
        add<gui::Label>("panel", _("Front panel"));
        menu.setFont(0, {common::fontHD("Regular"), 23});
        menu.setFont(1, {common::fontHD("Regular"), 16});
        // Filled when the screen is shown and not in the constructor, so the list reflects what is
        // there at that moment.
        onShow.emplace_back([this] { listItems(); });
    }

private:
    void listItems() {
        // Items and rows are filled in the same order, because openSelected uses the menu's index
        // to find the item.
        items = menuItems();
        std::vector<gui::ListRow> rows;
        for (const auto& [entry, place, icon] : items) {
            rows.push_back(
                {entry.key,
                 {gui::MultiContentEntryPixmapAlphaBlend{.pos = {fhd(14), fhd(10)},
                                                         .size = {fhd(60), fhd(52)},
                                                         .png = gui::LoadPixmap(icon),
                                                         .flags = gui::BT_SCALE | gui::BT_KEEP_ASPECT_RATIO},
                  gui::MultiContentEntryText{.pos = {fhd(90), fhd(11)}, .text = entry.text},
                  gui::MultiContentEntryText{.pos = {fhd(90), fhd(42)}, .font = 1, .text = place, .color = 0x9aa7bd}}});
        }
        menu.setList(std::move(rows));
    }

    void openSelected() {
        if (!items.empty())
            items[menu.getSelectedIndex()].entry.open(session);
    }

    std::vector<Item> items;
    gui::MenuList& menu = add<gui::MenuList>("menu", std::vector<gui::ListRow>{}, true);
    gui::ActionMap actions{*this, {"OkCancelActions"}, {{"ok", [this] { openSelected(); }}}};
};

} // namespace

void start(gui::Session& session) {
    // Both settings are declared, off by default, before Home and the catalogue's start-up entries
    // run.
    gui::config::declare("config.plugins.lorbmaster.enable", gui::ConfigYesNo(false));
    gui::config::declare("config.plugins.lorbmaster.ready", gui::ConfigYesNo(false));
    session.open<Home>();
    if (!common::fileExists(cataloguePlugin()))
        return;
    // decltype takes only the signatures from the declarations; the functions called are those of
    // the loaded library.
    catalogueEntry<decltype(autostart)>("autostart")(0, &session);
    // The listener holds the session by reference, so the session has to outlive it. The cast to a
    // reference throws if the widget is of another type.
    catalogueEntry<decltype(addUpdatesListener)>("addUpdatesListener")([&session](bool waiting) {
        dynamic_cast<gui::zelUpdates&>(*session.screen.at("zelUpdates")).waiting = waiting;
    });
    catalogueEntry<decltype(netStart)>("netStart")(0, &session);
}

void openEntry(gui::Session& session, const std::string& key) {
    // The list is built anew, so this doesn't depend on Home having been shown. The first entry
    // with the key wins.
    for (const Item& item : menuItems()) {
        if (item.entry.key == key)
            return item.entry.open(session);
    }
    throw std::runtime_error("the home menu has no entry " + key);
}

} // namespace suite
