#pragma once

#include "devices.h"
#include "gui/lists.h"

namespace usbdevices {

/// The device list: tall rows of three lines.
class listado : public gui::MenuList {
public:
    explicit listado(std::vector<gui::ListRow> list = {}, bool enableWrapAround = false);
};

/// Draws one row: its texts, the device's picture and the mark of its driver's state.
gui::ListRow TunerEntry(const DeviceListRow& row);

} // namespace usbdevices
