/*
 * Turns a DeviceListRow into a drawn row of the tuner list. TunerEntry chooses the texts by the
 * driver's state, then has addPicture append the device's picture and the icon that statePicture
 * names. The texts refer to their fonts by number, so a row drawn here needs a list with fonts 0
 * and 1 set, as listado does.
 */
#include "rows.h"

#include "common/layout.h"

#include <cstdio>

namespace usbdevices {
namespace {

using common::fhd;
using Text = gui::MultiContentEntryText;

// A picture that can't be loaded is left out, and the row keeps its texts.
void addPicture(gui::ListRow& row, gui::Point pos, gui::Size size, const std::string& file) {
    if (gui::Picture png = gui::LoadPixmap(file)) {
        row.entries.emplace_back(gui::MultiContentEntryPixmapAlphaBlend{
            .pos = pos, .size = size, .png = std::move(png), .flags = gui::BT_SCALE | gui::BT_KEEP_ASPECT_RATIO});
    }
}

std::string statePicture(DriverState state) {
    switch (state) {
    case DriverState::NotInstalled:
        std::puts("Driver not present");
        return "part_new.png";
    case DriverState::NotLoaded:
        return "part_4_4.png";
    case DriverState::Unplugged:
        std::puts("Driver installed. Device not plug");
        return "part_0_4.png";
    // Loaded drivers land here whatever their adapter, as numbers above 0 have no enumerator.
    // TunerEntry doesn't ask for Unlisted.
    default:
        return "part_unwatched.png";
    }
}

} // namespace

listado::listado(std::vector<gui::ListRow> list, bool enableWrapAround) : MenuList(std::move(list), enableWrapAround) {
    setItemHeight(fhd(90, 1.4));
    setFont(0, {common::fontHD("Regular"), 19});
    setFont(1, {common::fontHD("Regular"), 16});
}

gui::ListRow TunerEntry(const DeviceListRow& row) {
    const DriverState state = row.status.state;
    const bool dvb = state != DriverState::Unlisted;
    const bool plugged = state != DriverState::Unplugged;
    // An unplugged driver has no device to describe, so its ids stand alone in the first line and
    // its description moves to the second.
    const std::string name = plugged ? row.ids + " - " + row.description : row.ids;
    const std::string module = plugged ? row.device : row.description;
    const std::string driver = dvb ? row.driver : "Device not in dictionary";

    const int left = fhd(135, 1.6);
    gui::ListRow drawn{name,
                       {Text{.pos = {left, fhd(3)}, .size = {750, fhd(23)}, .font = 0, .text = name, .color = 0xBAB329},
                        Text{.pos = {left, fhd(33)}, .size = {750, fhd(20)}, .font = 1, .text = module},
                        Text{.pos = {left, fhd(63)}, .size = {fhd(350), fhd(20)}, .font = 1, .text = driver}}};
    // The state's value is the adapter's number: state 1 gives "Installed in adapter: 1".
    if (isLoaded(state)) {
        drawn.entries.emplace_back(Text{.pos = {fhd(530), fhd(63)},
                                        .size = {fhd(350), fhd(20)},
                                        .font = 1,
                                        .text = "Installed in adapter: " + std::to_string(static_cast<int>(state))});
    }
    const std::string images = "/usr/lib/enigma2/python/Plugins/SystemPlugins/mrvUsbDevices/images/";
    addPicture(drawn, {10, 10}, {fhd(70), fhd(70, 1.6)}, images + (dvb ? "usb-tuner-fs8.png" : "usb-icon-fs8.png"));
    if (dvb) {
        addPicture(drawn, {fhd(95, 1.6), fhd(33)}, {fhd(20), fhd(20)},
                   "/usr/share/enigma2/skin_default/icons/" + statePicture(state));
    }
    return drawn;
}

} // namespace usbdevices
