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

struct PreparedImage {
    std::optional<PreparationFailure> failure;
    std::string forcedFolder; ///< The folder that the zip brings active markers for; empty unless there is exactly one.
    bool forceUpdate = false; ///< The zip brings "force.update" for the image folder.
};

/// Clears the old image out of the model's folder, unpacks the zip onto the stick and checks the result. It arms
/// nothing: the zip's own markers arrive inactive. After a failure what was unpacked stays, without its `imageSeals`.
///
/// The zip is opened once and read once, and that reading drives every check and what unzip is told: unzip reads the
/// same open file, and unpacks the members that the reading names and no others. A zip that unzip could read otherwise
/// is refused whole before anything changes. So is one that would change a backup folder, or whose image folder leads
/// into one; one that holds anything but plain files and folders, a marker that is no file, or one that a link, a
/// device or a fifo on the stick stands in the way of; one with a name that a stick, comparing as FAT and exFAT do,
/// takes for a marker or for a file of the receiver's own without its being that very marker; and one that brings no
/// file for the model's folder. A file outside the image folder that stands on the stick, the zip itself among them,
/// stays as it is, and so does another model's image folder, whole. Then what was unpacked must match the zip's sizes
/// and checksums, and the zip must not have changed since it was opened. Only the model's own folder is disarmed and
/// gets seals. A failure of unzip is told in its own words.
[[nodiscard]] PreparedImage unpackImage(const ImageOnStick& image, const UpdaterLog& log);

} // namespace newfirms
