#include "system/devices.h"

#include "common/files.h"
#include "common/text.h"
#include "system/state.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace newfirms {
namespace {

constexpr const char* hardDisk = "/media/hdd/";

std::optional<std::string> deviceWithArchive() {
    std::vector<std::string> candidates{hardDisk, "/media/usb/", "/media/mmcblk0p1/", "/media/sda1/"};
    if (const auto devices = blockDevices(); !devices.empty())
        candidates.insert(candidates.begin(), devices.front().mountpoint);
    for (std::string& folder : mediaFolders())
        candidates.push_back(std::move(folder));

    for (const std::string& mount : candidates) {
        if (archiveIn(backupFolderOf(mount)))
            return mount;
    }
    return std::nullopt;
}

/// Counts the devices, and gives the mount folder of the first.
std::optional<std::string> chkDevices() {
    const auto isHardDisk = [](const gui::Partition& partition) { return partition.mountpoint == hardDisk; };
    const std::vector<gui::Partition> mounts = blockDevices();
    state().net =
        !common::isFolder(hardDisk) || std::ranges::none_of(gui::harddiskmanager::getMountedPartitions(), isHardDisk);
    state().mont = static_cast<int>(mounts.size());
    if (mounts.size() > 1)
        state().selectdevice = true;
    return mounts.empty() ? std::nullopt : std::optional(mounts.front().mountpoint);
}

} // namespace

std::string backupFolderOf(const std::string& mount) {
    return mount + "backup/";
}

std::vector<std::string> mediaFolders() {
    std::vector<std::string> folders;
    for (const std::string& name : common::listFolder("/media")) {
        if (common::isFolder("/media/" + name))
            folders.push_back("/media/" + name + '/');
    }
    return folders;
}

bool liesOnDevice(const std::string& path) {
    const std::string folder = path + '/';
    return folder.starts_with("/media/") || folder.starts_with("/hdd/");
}

std::vector<gui::Partition> blockDevices() {
    std::vector<gui::Partition> partitions = gui::harddiskmanager::getMountedPartitions();
    std::erase_if(partitions, [](const gui::Partition& partition) { return !partition.device; });
    return partitions;
}

void useDevice(const std::string& mount) {
    state().mediapath = mount;
    state().backuppath = mount == noDevice ? mount + "NA/" : backupFolderOf(mount);
}

void createBackupFolder() {
    if (common::isFolder(state().mediapath))
        mkdir(state().backuppath.c_str(), ACCESSPERMS);
}

bool getRutaBk() {
    const auto mount = chkDevices();
    useDevice(mount.value_or(noDevice));
    return mount.has_value();
}

bool getRutaRes() {
    getRutaBk();
    const auto mount = deviceWithArchive();
    if (mount)
        useDevice(*mount);
    return mount.has_value();
}

std::optional<std::string> archiveIn(const std::string& backupFolder) {
    for (const std::string& path : {backupFolder + genericArchive, backupFolder + state().backupfile}) {
        if (common::fileExists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<std::string> archiveToRestore() {
    const auto mount = deviceWithArchive();
    return mount ? archiveIn(backupFolderOf(*mount)) : std::nullopt;
}

std::string SearchUSBcanidate() {
    for (const std::string& folder : mediaFolders()) {
        if (common::contains(folder, "usb"))
            return folder;
    }
    return common::isFolder(hardDisk) ? hardDisk : "";
}

double Freespace(const std::string& dev) {
    struct statvfs status {};
    if (statvfs(dev.c_str(), &status) != 0)
        return 0;
    return static_cast<double>(status.f_bavail) * static_cast<double>(status.f_frsize) / 1024;
}

bool isImageZip(const std::string& path) {
    return common::lowerAscii(path).ends_with("_usb.zip");
}

std::vector<std::string> getzips(const std::string& ruta) {
    std::vector<std::string> zips;
    for (const std::string& name : common::listFolder(ruta)) {
        std::error_code unreadable;
        // A fifo or a device would never end its listing.
        if (name.starts_with("Talvoro") && name.ends_with(".zip") && isImageZip(name) &&
            std::filesystem::is_regular_file(ruta + name, unreadable))
            zips.push_back(ruta + name);
    }
    std::ranges::stable_sort(zips, std::greater{}, [](const std::string& path) {
        std::error_code ignored;
        return std::filesystem::last_write_time(path, ignored);
    });
    return zips;
}

std::string usbImageVersion(const DeviceFolder& folder) {
    constexpr std::size_t longest = 50;
    std::string text = folder.read("imageversion").value_or("");
    if (text.ends_with('\n'))
        text.pop_back();
    const std::string version = common::trim(common::split(text, "\n").back());
    return common::charCount(version) > longest ? common::firstChars(version, longest - 3) + "..." : version;
}

} // namespace newfirms
