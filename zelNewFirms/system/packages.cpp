#include "system/packages.h"

#include "common/text.h"

#include <algorithm>
#include <array>

namespace newfirms {
namespace {

constexpr std::string_view driverPrefix = "enigma2-plugin-drivers-";
constexpr std::array drivers{
    "atsc-usb-hauppauge",
    "atsc-950q-usb-hauppauge",
    "atsc-955q-usb-hauppauge",
    "dvb-usb-dib0700",
    "dvb-usb-af9015",
    "dvb-usb-siano",
    "dvb-usb-em28xx",
    "dvb-usb-dw2102",
    "dvb-usb-as102",
    "dvb-usb-it913x",
    "dvb-usb-pctv452e",
    "dvb-usb-dtt200u",
    "dvb-usb-af9035",
    "dvb-usb-a867",
    "dvb-usb-rtl2832",
    "dvb-usb-tbs",
    "dvb-usb-tbs5520",
    "dvb-usb-opticombo",
    "ct2-dvb-usb-geniatech-t230",
    "s2-dvb-usb-s960",
    "ct2-dvb-usb-t330",
    "ct2-dvb-usb-pctv292e",
    "dvb-usb-dvbsky-classic",
    "dvb-usb-turbo",
    "dvb-edicombo",
};

} // namespace

bool isTunerDriver(std::string_view package) {
    return package.starts_with(driverPrefix) &&
           std::ranges::find(drivers, package.substr(driverPrefix.size())) != drivers.end();
}

std::string pluginList(std::string_view installed) {
    std::string list;
    for (const std::string& line : common::split(installed, "\n")) {
        const bool wanted = common::contains(line, "enigma2-plugin") || common::contains(line, "openvpn") ||
                            common::contains(line, "rclone");
        const std::string name = line.substr(0, line.find(' '));
        if (wanted && !name.empty() && !isTunerDriver(name))
            list += name + '\n';
    }
    return list;
}

} // namespace newfirms
