#pragma once

#include "box/place.h"

#include <filesystem>

/// What root gives the box's user when it starts the box of another: what root owns in the box's folder. Root's
/// folders, files and links change hands; a device node, anything of another user's, all below a third user's folder
/// and whatever lies on another file system stay as they are. A file of root's that has more than one name stays root's
/// too: one of its names may lie outside the box, and no look can count them and find each in one moment. A file is
/// given only as the very file that stood at its name when that name was looked at, through its descriptor.
namespace box {

/// Gives the box's folder `top` and what it holds.
void giveAll(const Place& top, unsigned user, unsigned group);

/// Gives what the folders on the way to `inside`, a path below `top`, are, as far as they are root's or the user's,
/// and `inside` with what it holds.
void giveWay(const Place& top, const std::filesystem::path& inside, unsigned user, unsigned group);

} // namespace box
