#include "commands.h"

#include "common/process.h"
#include "common/text.h"

#include <algorithm>
#include <iterator>

namespace usbdevices {
namespace {

using common::contains;
using common::replaceAll;
using common::shellQuote;

std::string moduleOf(const std::string& package) {
    std::string module = replaceAll(package, "zel-dvb-module-", "");
    module = replaceAll(module, "enigma2-plugin-drivers-", "");
    return replaceAll(module, "dvb-usb-rtl2832", "dvb-usb-rtl28xxu");
}

/// The packages of a column that hold its kernel modules: those named like a driver, else the last that isn't named
/// like firmware, else the last. The others are firmware or helpers, with no module to load.
std::vector<std::string> driversOf(const std::vector<std::string>& packages) {
    std::vector<std::string> drivers;
    std::ranges::copy_if(packages, std::back_inserter(drivers),
                         [](const std::string& package) { return moduleOf(package) != package; });
    if (drivers.empty() && !packages.empty()) {
        const auto plain = std::find_if(packages.rbegin(), packages.rend(),
                                        [](const std::string& package) { return !contains(package, "firmware"); });
        drivers.push_back(plain != packages.rend() ? *plain : packages.back());
    }
    return drivers;
}

/// Whether `depend` is among what the other tuners need, also as a part of a name.
bool inothers(const Packages& needed, const std::string& depend) {
    return std::any_of(needed.begin(), needed.end(), [&](const std::string& name) { return contains(name, depend); });
}

} // namespace

std::vector<std::string> setUpCommands(const DeviceListRow& row) {
    const bool install = row.status.state == DriverState::NotInstalled;
    std::vector<std::string> commands;
    if (install)
        commands.emplace_back("opkg update || true"); // The lists that are there may do.
    const auto packages = packagesOf(row.driver);
    const auto drivers = driversOf(packages);
    for (const std::string& package : packages) {
        if (install)
            commands.push_back("opkg install " + shellQuote(package));
        const bool optional = std::ranges::count(drivers, package) == 0;
        commands.push_back("modprobe " + shellQuote(moduleOf(package)) + (optional ? " || true" : ""));
    }
    return commands;
}

std::optional<std::string> removeCommand(const DeviceListRow& row, const Packages& needed,
                                         const InstalledPackages& installed) {
    const auto packages = packagesOf(row.driver);
    std::vector<std::string> doomed = packages;
    const auto isDoomed = [&](const std::string& package) { return std::ranges::count(doomed, package) > 0; };
    for (const std::string& depend : row.status.depends) {
        const bool namesDriver = std::any_of(packages.begin(), packages.end(),
                                             [&](const std::string& package) { return contains(depend, package); });
        const bool ofImage = contains(depend, "zel-") || contains(depend, "firmware-");
        if (!namesDriver && ofImage && !inothers(needed, depend) && !isDoomed(depend))
            doomed.push_back(depend);
    }
    // What stays installed keeps all that it needs, so that nothing is removed from under it.
    Packages staying;
    for (const auto& [package, depends] : installed) {
        if (!isDoomed(package))
            staying.insert(package);
    }
    const Packages kept = withDependencies(staying, installed);
    std::erase_if(doomed,
                  [&](const std::string& package) { return needed.contains(package) || kept.contains(package); });
    if (std::ranges::none_of(packages, isDoomed))
        return std::nullopt;
    std::string command = "opkg remove --force-depends";
    for (const std::string& package : doomed)
        command += " " + shellQuote(package);
    return command;
}

} // namespace usbdevices
