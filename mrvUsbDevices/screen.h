#pragma once

#include "gui/screen.h"
#include "rows.h"
#include "translation.h"

namespace usbdevices {

/// Lists the USB tuners with the state of their drivers, and installs, loads and removes those.
class UsbDevices : public gui::Screen {
public:
    explicit UsbDevices(gui::Session& session);

private:
    /// What leaving the screen has to offer. The last action decides.
    enum class Restart { Nothing = -1, Gui = 0, Receiver = 1 };

    void readall();          ///< Scans the devices and lists them.
    void drawList();         ///< Lists the last scan.
    void selectionChanged(); ///< Captions GREEN and YELLOW for the selected row.
    void showAutoInstall();  ///< Captions RED by whether the marker file is there.

    void ok();     ///< GREEN: installs and loads the selected driver, or only loads it.
    void yellow(); ///< Removes the selected driver.
    void blue();   ///< Switches between the supported devices and all of them.
    void red();    ///< Switches the automatic installation of drivers.
    void exit();
    void confirm(bool ret); ///< The answer to the restart question.

    void runInConsole(const std::string& heading, const std::vector<std::string>& commands);
    void endcommand(); ///< The console has been closed.
    const DeviceListRow* selectedRow() const;

    Restart needrestart = Restart::Nothing;
    bool allview = false;
    Scan scan;
    std::vector<DeviceListRow> list;

    listado& menu = add<listado>("menu");
    gui::Button& key_green = add<gui::Button>("key_green");
    gui::Button& key_red = add<gui::Button>("key_red");
    gui::Button& key_blue = add<gui::Button>("key_blue", _("View All"));
    gui::Button& key_yellow = add<gui::Button>("key_yellow");
    gui::ActionMap actions{*this,
                           {"OkCancelActions", "ColorActions"},
                           {{"red", [this] { red(); }},
                            {"green", [this] { ok(); }},
                            {"blue", [this] { blue(); }},
                            {"cancel", [this] { exit(); }},
                            {"yellow", [this] { yellow(); }}},
                           -2};
};

} // namespace usbdevices
