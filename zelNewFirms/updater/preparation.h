#pragma once

#include "system/log.h"

#include <optional>
#include <string>

/// Putting the new image on the stick.
namespace newfirms {

struct ImageOnStick {
    std::string zip;      ///< The image zip's path.
    std::string mediausb; ///< The stick's mount folder.
    std::string rutausb;  ///< The model's image folder, relative to it.
};

struct PreparationFailure {
    std::string shown;
    std::string logged;
};

/// Clears the old image out of the model's folder, unpacks the zip onto the stick and checks the result. It arms
/// nothing: the zip's own markers arrive inactive. After a failure what was unpacked stays, without its `imageSeals`.
/// A zip that would change a backup folder, or whose image folder leads into one, is refused before anything changes;
/// so is one that holds anything but plain files and folders, a marker that is no file, or one that a link, a device or
/// a fifo on the stick stands in the way of. Its files must then match the zip's sizes and checksums.
[[nodiscard]] std::optional<PreparationFailure> unpackImage(const ImageOnStick& image, const UpdaterLog& log);

/// The folder that the zip brings active markers for, without its final "/"; empty unless there is exactly one.
std::string folderForcedBy(const std::string& zip);

/// Whether the zip brings "force.update" for the model's folder.
bool bringsForceUpdate(const ImageOnStick& image);

} // namespace newfirms
