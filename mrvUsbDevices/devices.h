#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace usbdevices {

/// A device that lsusb reports. The ids are lower-case hexadecimal.
struct UsbListEntry {
    std::string vendor;
    std::string product;
    std::string description;
};

/// A line of the image's table of supported tuners, with its ids in the form that lsusb prints. A line of fewer fields,
/// or whose driver column names no package, is none.
struct UsbDictEntry {
    std::string vendor;
    std::string product;
    std::string device;
    std::string driver; ///< One package, or several joined by ":".
};

/// Where a row's driver stands. From 0 up it is loaded, and the value is the number of the tuner's DVB adapter.
enum class DriverState { Unplugged = -4, Unlisted = -3, NotInstalled = -2, NotLoaded = -1, FirstAdapter = 0 };

inline bool isLoaded(DriverState state) {
    return state >= DriverState::FirstAdapter;
}

inline bool isRemovable(DriverState state) {
    return state != DriverState::Unlisted && state != DriverState::NotInstalled;
}

struct DriverStatus {
    DriverState state = DriverState::NotInstalled;
    std::vector<std::string> depends{}; ///< The names of what the driver's packages depend or pre-depend on.
};

/// One row of the tuner screen: a device, or an installed driver whose device isn't plugged in.
struct DeviceListRow {
    std::string ids;
    std::string description;
    std::string device; ///< The table's name for it, or the kernel's.
    std::string driver;
    DriverStatus status;
};

using Packages = std::set<std::string>;

/// What the package manager says of a package whose files are on the box.
struct InstalledPackage {
    std::vector<std::string> needs;    ///< The names that it depends or pre-depends on.
    std::vector<std::string> provides; ///< The further names that it answers to.
};

/// What the package manager has installed, by name.
using InstalledPackages = std::map<std::string, InstalledPackage>;

/// Nothing when the package manager can't tell.
std::optional<InstalledPackages> installedPackages();

/// The packages with all that they need, directly or not. A name that they need stands for the package of that name
/// and for every one that provides it.
Packages withDependencies(const Packages& packages, const InstalledPackages& installed);

/// The package names of a driver column.
std::vector<std::string> packagesOf(const std::string& driver);

/// Whether `package` is one of them.
bool namesPackage(const std::string& driver, const std::string& package);

/// Asks the package manager and the kernel about a table entry. It is installed when all its packages are.
DriverStatus isInstalled(const UsbDictEntry& entrada);

/// What is plugged in and what the image knows about it, at one moment. Whatever can't be read counts as empty.
struct Scan {
    static Scan take();

    /// The first table entry with these ids, or null.
    const UsbDictEntry* searchDevice(const std::string& vid, const std::string& pid) const;
    /// Whether the table names this package as a driver.
    bool isdriver(const std::string& driver) const;
    /// The kernel's product name for a device, else its kernel driver, else the empty text.
    std::string searchno(const std::string& vendor, const std::string& id) const;

    /// The devices in lsusb's order (with `allview` also those that aren't in the table), then the installed drivers
    /// that none of them uses. Asks for each driver's state anew.
    std::vector<DeviceListRow> rows(bool allview) const;

    /// The packages that installed tuners with another driver than the row's name or need, directly or not, whether
    /// they are plugged in or not. `list` holds the row.
    Packages neededByOthers(const DeviceListRow& row, const std::vector<DeviceListRow>& list,
                            const InstalledPackages& installed) const;

    std::vector<UsbListEntry> usblist;
    std::vector<UsbDictEntry> usbdict;
    std::vector<std::string> catusb; ///< The lines of the kernel's USB device list.
};

} // namespace usbdevices
