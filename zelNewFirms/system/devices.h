#pragma once

#include "gui/system.h"
#include "system/device_folder.h"

#include <optional>
#include <string>
#include <vector>

/// Finding the backup device, the backup archive and the stick with the new image. Folders end in "/".
namespace newfirms {

/// The name of an archive that was put on the device from outside. It goes before the receiver's own.
inline constexpr const char* genericArchive = "Talvorobackup.tar.gz";

/// The folder for the archive and the updater log on the device at `mount`.
std::string backupFolderOf(const std::string& mount);

/// The folders directly under /media.
std::vector<std::string> mediaFolders();

/// Whether the path, as it is written, leads onto a device. What lies there survives a flash.
bool liesOnDevice(const std::string& path);

/// The mounted partitions that have a block device.
std::vector<gui::Partition> blockDevices();

/// Makes `mount` the backup device: sets `mediapath` and `backuppath`.
void useDevice(const std::string& mount);

/// Creates `backuppath` if the backup device is there.
void createBackupFolder();

/// Chooses the backup device: the first mounted partition with a block device. Also sets `net`, `mont` and
/// `selectdevice`. False, with `mediapath` at `noDevice`, when there is none.
bool getRutaBk();

/// Chooses the backup device anew, then moves on to the device that holds an archive. False when none does.
bool getRutaRes();

/// The archive that a restore takes from this backup folder.
std::optional<std::string> archiveIn(const std::string& backupFolder);

/// The archive that a restore would take now, from whichever device. Changes no state.
std::optional<std::string> archiveToRestore();

/// The stick's mount folder: the first under /media with "usb" in its name, else the hard disk's, else empty.
std::string SearchUSBcanidate();

/// The free kilobytes of the file system that holds `dev`; 0 when it isn't there.
double Freespace(const std::string& dev);

/// Whether this is the name or path of an image zip.
bool isImageZip(const std::string& path);

/// The paths of the image zips in a folder, newest first.
std::vector<std::string> getzips(const std::string& ruta);

/// The version of the image in a folder, cut to 50 characters: the last line of its "imageversion", read only as a
/// plain file. Empty when unknown.
std::string usbImageVersion(const DeviceFolder& folder);

} // namespace newfirms
