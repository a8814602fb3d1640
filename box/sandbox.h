#pragma once

#include "box/place.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// How the box's sandbox is started: the command that runs bubblewrap, through box-start, on a box's folder.
namespace box {

/// How bubblewrap is started, and where it finds the box's folder, our parts, a program of ours and each device.
struct Start {
    std::vector<std::string> command;
    std::filesystem::path folder;
    std::filesystem::path parts;
    std::filesystem::path program;
    std::vector<std::pair<std::string, std::filesystem::path>> devices{};
};

/// bubblewrap starts as `user`, with nothing of our environment, on the box in `folder`, with its devices if asked for
/// and with `program` if one is given. It gets standard input, output and error and the descriptors below `kept`.
/// Started by root, that user may not reach the folders on the way to the box and to our files, and the box's folder
/// or a device in it may stand elsewhere by now. So box-start is handed the descriptors that `shown` keeps, and shows
/// what they hold (see box/start.h).
Start startAs(unsigned user, unsigned group, const Place& folder, const std::filesystem::path& program, bool devices,
              int kept, std::vector<Handle>& shown);

/// The whole command, up to the program that runs inside. Whatever changes root/ runs inside the sandbox, where a
/// link that an archive has planted can't lead out of it. `lib` tells whether the box's /lib is a link, if it is there.
std::vector<std::string> sandbox(std::optional<bool> lib, const Start& start);

/// The names of the devices in the box: the folders under media/. A link is none.
std::vector<std::string> devicesIn(const Place& folder);

} // namespace box
