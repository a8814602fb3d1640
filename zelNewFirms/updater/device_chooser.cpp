#include "updater/device_chooser.h"

#include "gui/plugin.h"
#include "skins.h"
#include "system/devices.h"

namespace newfirms {

getDevices::getDevices(gui::Session& session)
    : Dialog(session, "getDevices", skins::getDevices.choose()), actions(*this, {"OkCancelActions", "ColorActions"},
                                                                         {{"ok", [this] { ok(); }},
                                                                          {"green", [this] { green(); }},
                                                                          {"red", [this] { quit(); }},
                                                                          {"cancel", [this] { quit(); }}},
                                                                         -2) {
    setTitle(_("Try device"));
    add<gui::Button>("key_red", _("Exit"));
    add<gui::Label>("info-label",
                    _("By default /media/hdd is selected.\nSelect /media/usb if you want to change device"));
    onLayoutFinish.emplace_back([this] { getList(); });
}

void getDevices::getList() {
    std::vector<std::string> devicelist;
    for (const gui::Partition& partition : blockDevices()) {
        devicelist.push_back(partition.description + " - " + partition.mountpoint);
        mounts.push_back(partition.mountpoint);
    }
    deviceList.setTexts(devicelist);
}

void getDevices::ok() {
    if (!mounts.empty())
        close(mounts.at(deviceList.getSelectedIndex()));
}

void getDevices::green() {
    if (const auto deviceManager = gui::findScreen("Plugins.SystemPlugins.DeviceManager.HddSetup", "HddSetup"))
        deviceManager(session, {}, {});
    else
        key_green.setText(" ");
}

void getDevices::quit() {
    close(deviceNotChosen);
}

} // namespace newfirms
