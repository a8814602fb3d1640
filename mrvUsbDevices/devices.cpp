/*
 * Finds out which USB tuners are plugged in, which driver packages they take and how far those are
 * installed or loaded. `Scan::take` reads the devices and the driver table once, and `rows` joins
 * the two by vendor and product id, asking opkg and sysfs for the state of each driver.
 * `neededByOthers` then works out which packages must survive when one row's driver is removed. It
 * relies on the dependency walk in `addWithDependencies`, which follows both needs and provided
 * names.
 */
#include "devices.h"

#include "common/files.h"
#include "common/image.h"
#include "common/process.h"
#include "common/text.h"
#include "translation.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace usbdevices {
namespace {

using common::contains;

std::vector<std::string> linesOfFile(const std::string& path) {
    return common::split(common::readFile(path).value_or(""), "\n");
}

/// Like substr, but empty past the end.
std::string slice(const std::string& text, std::size_t start, std::size_t length = std::string::npos) {
    // `substr` throws when the start lies past the end, so the start is capped at the size, which
    // gives an empty text.
    return text.substr(std::min(start, text.size()), length);
}

std::string lsusbOutput() {
    // The first program that exists decides, even if its output is empty. Without any of them no
    // device counts as plugged in.
    for (const char* program : {"/sbin/lsusb", "/usr/sbin/lsusb", "/usr/bin/lsusb"}) {
        if (common::fileExists(program))
            return common::run({program}).output;
    }
    return {};
}

std::vector<UsbListEntry> pluggedDevices() {
    constexpr std::string_view mark = ": ID ";
    std::vector<UsbListEntry> devices;
    for (const std::string& line : common::split(lsusbOutput(), "\n")) {
        const std::size_t at = line.find(mark);
        if (at == std::string::npos)
            continue;
        // In "Bus 001 Device 004: ID 0BDA:2838 Some tuner" the nine characters after the mark are
        // the ids, and the name starts one space later. Lower case is needed because the ids are
        // compared as text with those from `tableId`.
        const std::string entry = common::lowerAscii(slice(line, at + mark.size(), 9));
        if (entry != "0000:0000")
            devices.push_back({slice(entry, 0, 4), slice(entry, 5), common::trim(slice(line, at + mark.size() + 10))});
    }
    return devices;
}

/// "0xBDA" gives "0bda".
std::string tableId(const std::string& field) {
    std::string id = common::lowerAscii(slice(field, 2));
    // The padding matches the four digits that lsusb prints. An empty id stays empty rather than
    // becoming "0000".
    if (!id.empty() && id.size() < 4)
        id.insert(0, 4 - id.size(), '0');
    return id;
}

std::vector<UsbDictEntry> deviceTable() {
    std::vector<UsbDictEntry> table;
    for (const std::string& line : linesOfFile("/etc/dvb-usb-devices.list")) {
        const auto fields = common::split(common::trim(line), ";");
        // Lines with fewer than four fields or without a package are dropped, so each entry of the
        // table names at least one package. The set comparisons in `neededByOthers` count on that,
        // since an empty set would be included in any other.
        if (fields.size() >= 4 && !packagesOf(fields[3]).empty())
            table.push_back({tableId(fields[0]), tableId(fields[1]), fields[2], fields[3]});
    }
    return table;
}

/// Takes the digits off the start of `text` and gives their number; nothing when it starts with none, or too many.
std::optional<int> takeNumber(std::string_view& text) {
    int number = 0;
    const char* const end = text.data() + text.size();
    // `from_chars` would accept a minus sign, so the first character is checked here. On failure
    // `text` is left as it was.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    const auto [past, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc{})
        return std::nullopt;
    text.remove_prefix(past - text.data());
    return number;
}

/// The adapter of a frontend, which the kernel names dvbA.frontendF.
std::optional<int> adapterOfFrontend(std::string_view name) {
    if (!name.starts_with("dvb"))
        return std::nullopt;
    name.remove_prefix(3);
    const auto adapter = takeNumber(name);
    constexpr std::string_view frontend = ".frontend";
    if (!adapter || !name.starts_with(frontend))
        return std::nullopt;
    name.remove_prefix(frontend.size());
    // `takeNumber` must run before `name.empty()`, as it strips the digits. Its result is tested
    // for presence, not value, so "dvb0.frontend0" gives adapter 0, while "dvb0.frontend0x" gives
    // nothing.
    return takeNumber(name) && name.empty() ? adapter : std::nullopt;
}

/// The adapter of the first frontend that belongs to a device with the entry's ids.
std::optional<DriverState> adapterOf(const UsbDictEntry& entry) {
    const std::string folder = "/sys/class/dvb/";
    for (const std::string& name : common::listFolder(folder)) {
        const auto holds = [&](const char* file, const std::string& id) {
            // Sysfs ends these values with a line break, so they must be trimmed before the
            // comparison.
            const auto text = common::readFile(folder + name + file);
            return text && common::lowerAscii(common::trim(*text)) == id;
        };
        const auto adapter = adapterOfFrontend(name);
        // The adapter number itself becomes the state, so `DriverState` carries plain numbers
        // besides its named values: a match on "dvb1.frontend0" gives state 1.
        if (adapter && holds("/device/idVendor", entry.vendor) && holds("/device/idProduct", entry.product))
            return static_cast<DriverState>(*adapter);
    }
    return std::nullopt;
}

/// The names in a list such as "one, other (>= 1.0), this | that". Either of two alternatives may be the one in use.
std::vector<std::string> dependencyNames(std::string_view list) {
    std::vector<std::string> names;
    // Without a bracket, `find` gives `npos` and the whole part is kept. The example above yields
    // "one", "other", "this" and "that".
    for (const std::string& part : common::split(common::replaceAll(list, "|", ","), ","))
        names.push_back(common::trim(part.substr(0, part.find('('))));
    std::erase(names, "");
    return names;
}

/// Whether a status such as "install ok installed" leaves the package's files on the box. Its last word says where the
/// package stands; the first what is wanted of it, which changes nothing yet.
bool isInstalledStatus(std::string_view status) {
    // "deinstall ok installed" still counts as installed, and so does "install ok unpacked";
    // "deinstall ok config-files" doesn't.
    const auto words = common::splitWords(status);
    return !words.empty() && words.back() != "not-installed" && words.back() != "config-files";
}

/// The installed packages of a status text: a paragraph a package, of lines such as "Package: name", "Status: install
/// ok installed", "Depends: one, other (>= 1.0)", "Pre-Depends: first" and "Provides: name-api".
InstalledPackages installedIn(const std::string& status) {
    InstalledPackages installed;
    for (const std::string& paragraph : common::split(status, "\n\n")) {
        std::string name;
        InstalledPackage package;
        bool present = false;
        for (const std::string& line : common::split(paragraph, "\n")) {
            const std::size_t colon = line.find(':');
            const std::string_view field = std::string_view(line).substr(0, colon);
            const std::string_view value = colon == std::string::npos ? "" : std::string_view(line).substr(colon + 1);
            if (field == "Package")
                name = common::trim(value);
            else if (field == "Status")
                present = isInstalledStatus(value);
            else if (field == "Depends" || field == "Pre-Depends")
                std::ranges::move(dependencyNames(value), std::back_inserter(package.needs));
            else if (field == "Provides")
                package.provides = dependencyNames(value);
        }
        // Decided after the last line, so the order of the fields doesn't matter. If a name has
        // several paragraphs, the last installed one counts, and one that isn't installed doesn't
        // displace it.
        if (!name.empty() && present)
            installed[name] = std::move(package);
    }
    return installed;
}

std::vector<std::string> dependenciesOf(const std::string& package) {
    // Only the package matters here. The ids are left empty and the state that comes with the
    // answer is ignored.
    return isInstalled({{}, {}, {}, package}).depends;
}

void addWithDependencies(Packages& packages, const std::string& name, const InstalledPackages& installed) {
    // Inserting before descending ends the recursion on cycles, as when A needs B and B needs A.
    if (!packages.insert(name).second)
        return;
    if (const auto found = installed.find(name); found != installed.end()) {
        for (const std::string& need : found->second.needs)
            addWithDependencies(packages, need, installed);
    }
    // A need may be a name that another package provides. If "driver-x" provides "tuner-api", a
    // need for "tuner-api" brings in both names. Every provider is taken, and the set can
    // therefore hold names that aren't installed packages.
    for (const auto& [package, about] : installed) {
        if (std::ranges::count(about.provides, name) > 0)
            addWithDependencies(packages, package, installed);
    }
}

Packages toSet(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

} // namespace

std::vector<std::string> packagesOf(const std::string& driver) {
    // Keeps the order of the field, so "a : b:" gives "a" and "b". `setUpCommands` installs and
    // loads in that order.
    auto packages = common::split(common::replaceAll(driver, " ", ""), ":");
    std::erase(packages, "");
    return packages;
}

bool namesPackage(const std::string& driver, const std::string& package) {
    return std::ranges::count(packagesOf(driver), package) > 0;
}

DriverStatus isInstalled(const UsbDictEntry& entrada) {
    const auto packages = packagesOf(entrada.driver);
    // A driver without packages never counts as installed. The loop doesn't stop at the first
    // missing package, so that the needs of the others are still collected.
    bool all = !packages.empty();
    std::vector<std::string> depends;
    for (const std::string& package : packages) {
        const InstalledPackages status = installedIn(common::run({"opkg", "status", package}).output);
        const auto found = status.find(package);
        if (found != status.end())
            depends.insert(depends.end(), found->second.needs.begin(), found->second.needs.end());
        all = all && found != status.end();
    }
    // A frontend in use outranks the package status: a tuner that works has its adapter as state
    // even if opkg doesn't know the packages.
    return {adapterOf(entrada).value_or(all ? DriverState::NotLoaded : DriverState::NotInstalled), depends};
}

std::optional<InstalledPackages> installedPackages() {
    const common::RunResult status = common::run({"opkg", "status"});
    // A failed query must stay distinct from an empty list. With an empty list, `removeCommand`
    // would see no package that stays and so protect no dependency.
    if (!status.ok())
        return std::nullopt;
    return installedIn(status.output);
}

Packages withDependencies(const Packages& packages, const InstalledPackages& installed) {
    Packages all;
    for (const std::string& package : packages)
        addWithDependencies(all, package, installed);
    return all;
}

Scan Scan::take() {
    return {pluggedDevices(), deviceTable(), linesOfFile("/proc/bus/usb/devices")};
}

const UsbDictEntry* Scan::searchDevice(const std::string& vid, const std::string& pid) const {
    // The first match wins if the table repeats an id pair. The pointer leads into `usbdict` and
    // lasts only as long as that is neither changed nor destroyed.
    const auto found = std::find_if(usbdict.begin(), usbdict.end(), [&](const UsbDictEntry& entry) {
        return entry.vendor == vid && entry.product == pid;
    });
    return found == usbdict.end() ? nullptr : &*found;
}

bool Scan::isdriver(const std::string& driver) const {
    return std::any_of(usbdict.begin(), usbdict.end(),
                       [&](const UsbDictEntry& entry) { return namesPackage(entry.driver, driver); });
}

std::string Scan::searchno(const std::string& vendor, const std::string& id) const {
    bool inBlock = false;
    for (const std::string& line : catusb) {
        if (!inBlock && !(contains(line, vendor) && contains(line, id)))
            continue;
        // A "T:" line opens the next device, so it ends the block. The block begins at the line
        // with both ids, and if it yields no name, the search goes on for another match.
        inBlock = !line.starts_with('T');
        if (!inBlock)
            continue;
        const auto parts = common::split(line, "=");
        if (contains(line, "Product") && parts.size() >= 2)
            return parts[1];
        // The driver is the eighth piece of a line such as "I:* If#= 0 Alt= 0 #EPs= 1
        // Cls=ff(vend.) Sub=ff Prot=ff Driver=dvb_usb", split at "=". Whichever comes first in the
        // block, product or driver, is returned.
        if (contains(line, "Driver") && parts.size() >= 8)
            return parts[7];
    }
    return {};
}

std::vector<DeviceListRow> Scan::rows(bool allview) const {
    std::vector<DeviceListRow> list;
    for (const auto& [vendor, product, description] : usblist) {
        const std::string ids = common::join({vendor, product}, ":");
        if (const UsbDictEntry* entry = searchDevice(vendor, product))
            list.push_back({ids, description, entry->device, entry->driver, isInstalled(*entry)});
        else if (allview)
            list.push_back({ids, description, searchno(vendor, product), {}, {DriverState::Unlisted}});
    }
    // The qualifier matters: the function of the same name in this namespace returns a map with
    // dependencies, or nothing.
    for (const std::string& package : common::installedPackages()) {
        const auto uses = [&](const DeviceListRow& row) { return namesPackage(row.driver, package); };
        // The check runs against the growing list, so a package already shown, by a plugged tuner
        // or by an earlier turn of this loop, gets no second row.
        if (!contains(package, "zel-dvb-module") || !isdriver(package) || std::any_of(list.begin(), list.end(), uses))
            continue;
        const DriverStatus status{DriverState::Unplugged, dependenciesOf(package)};
        list.push_back({_("Driver Installed."), _("Device Not Plug"), {}, package, status});
    }
    return list;
}

Packages Scan::neededByOthers(const DeviceListRow& row, const std::vector<DeviceListRow>& list,
                              const InstalledPackages& installed) const {
    const Packages own = toSet(packagesOf(row.driver));
    std::set<Packages> drivers;
    for (const UsbDictEntry& entry : usbdict) {
        const Packages driver = toSet(packagesOf(entry.driver));
        // A table driver counts as possibly in use only when all its packages are installed. The
        // set of sets merges tuners that share the same packages.
        if (std::ranges::all_of(driver, [&](const std::string& package) { return installed.contains(package); }))
            drivers.insert(driver);
    }
    // The row of an unplugged tuner shows one package. While no second driver names that, it stands for its driver.
    const auto holdsOwn = [&](const Packages& driver) { return std::ranges::includes(driver, own); };
    // For a row showing "a", an installed driver {a, b} is taken as its own and dropped. If {a, c}
    // is installed as well, the owner is unclear, so both stay and "a" remains needed.
    if (row.status.state == DriverState::Unplugged && std::ranges::count_if(drivers, holdsOwn) == 1)
        std::erase_if(drivers, holdsOwn);
    // A driver that merely came along with the row's packages is no sign of a tuner, unless that has a row.
    std::erase_if(drivers, [&](const Packages& driver) { return std::ranges::includes(own, driver); });
    // Comes after the erasures, so that a driver dropped there is put back when a removable row
    // uses it.
    for (const DeviceListRow& other : list) {
        if (isRemovable(other.status.state))
            drivers.insert(toSet(packagesOf(other.driver)));
    }
    // The list may contain the row itself, whose own set would then have come back and blocked its
    // removal.
    drivers.erase(own);

    Packages needed;
    // The sets are joined only after their dependencies are added, so a package shared with the
    // row's driver ends up in `needed` and is kept.
    for (const Packages& driver : drivers)
        needed.merge(withDependencies(driver, installed));
    return needed;
}

} // namespace usbdevices
