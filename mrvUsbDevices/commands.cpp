#include "commands.h"

#include "common/process.h"
#include "common/text.h"

#include <algorithm>

namespace usbdevices {
namespace {

using common::contains;
using common::replaceAll;
using common::shellQuote;

std::string modprobe(const std::string& package) {
    std::string module = replaceAll(package, "zel-dvb-module-", "");
    module = replaceAll(module, "enigma2-plugin-drivers-", "");
    module = replaceAll(module, "dvb-usb-rtl2832", "dvb-usb-rtl28xxu");
    return "modprobe " + shellQuote(module) + ";";
}

/// Whether a row with another driver than `module` needs `depend`, or has it as its own driver.
bool inothers(const std::vector<DeviceListRow>& list, const std::string& module, const std::string& depend) {
    return std::any_of(list.begin(), list.end(), [&](const DeviceListRow& row) {
        const bool drivesDevice = row.status.state != DriverState::Unplugged && namesPackage(row.driver, depend);
        return isRemovable(row.status.state) && row.driver != module &&
               (drivesDevice || contains(row.status.depends, depend));
    });
}

} // namespace

std::string installCommand(const DeviceListRow& row) {
    std::string command = "opkg update;";
    for (const std::string& package : packagesOf(row.driver))
        command += "opkg install " + shellQuote(package) + ";" + modprobe(package);
    return command;
}

std::string loadCommand(const DeviceListRow& row) {
    std::string command;
    for (const std::string& package : packagesOf(row.driver))
        command += modprobe(package);
    return command;
}

std::string removeCommand(const DeviceListRow& row, const std::vector<DeviceListRow>& list) {
    const auto packages = packagesOf(row.driver);
    std::vector<std::string> doomed = packages;
    for (const std::string& part : common::split(row.status.depends, ",")) {
        // A dependency may carry a version, as in "name (>= 1.0)", which is no part of its name.
        const std::string depend = common::trim(part.substr(0, part.find(" (")));
        const bool namesDriver = std::any_of(packages.begin(), packages.end(),
                                             [&](const std::string& package) { return contains(depend, package); });
        const bool ofImage = contains(depend, "zel-") || contains(depend, "firmware-");
        if (!namesDriver && ofImage && !inothers(list, row.driver, depend) &&
            std::count(doomed.begin(), doomed.end(), depend) == 0)
            doomed.push_back(depend);
    }
    std::string command = "opkg remove --force-depends";
    for (const std::string& package : doomed)
        command += " " + shellQuote(package);
    return command;
}

} // namespace usbdevices
