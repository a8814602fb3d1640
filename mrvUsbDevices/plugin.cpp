/*
 * Puts the tuner screen into the GUI's menus: the descriptor hands over mainmenu as a hook, which
 * answers the setup menu alone, with one entry that opens UsbDevices through startConfig.
 */
#include "gui/plugin.h"

#include "screen.h"

namespace usbdevices {
namespace {

void startConfig(gui::Session& session) {
    session.open<UsbDevices>();
}

std::vector<gui::MenuEntry> mainmenu(const std::string& menuid) {
    if (menuid != "setup")
        return {};
    return {{_("DVB-USB Device Manager"), startConfig, "USBmngr"}};
}

} // namespace
} // namespace usbdevices

void Plugins(std::vector<gui::PluginDescriptor>& descriptors) {
    descriptors.push_back({.name = usbdevices::_("DVB-USB Device Manager"),
                           .where = gui::PluginDescriptor::WHERE_MENU,
                           .fnc = gui::MenuHook(usbdevices::mainmenu)});
}
