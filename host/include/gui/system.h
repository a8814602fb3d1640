#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

/// What the GUI knows about the receiver and its image.
namespace gui {

/// The image's branding. Each throws when the image doesn't say.
std::string getBoxType();
std::string getImageVersion(); ///< Such as "7.3".
std::string getImageBuild();   ///< Such as "001".

namespace BoxInfo {
/// A yes/no fact about the hardware, such as "SmallFlash". Unknown ones are false.
bool getItem(const std::string& item);
} // namespace BoxInfo

/// The GUI's language, such as "es_ES".
std::string getLanguage();

enum Scope { SCOPE_PLUGINS, SCOPE_LANGUAGE, SCOPE_CONFIG, SCOPE_SKIN };

/// The folder of a scope, ending in "/", followed by `name`. `SCOPE_SKIN` is the GUI's data folder.
std::string resolveFilename(Scope scope, const std::string& name = {});

/// The folders in which the GUI looks for picons, each ending in "/".
std::vector<std::string> piconSearchPaths();

/// The one of those that the GUI takes its picons from; empty when it has found none.
std::string lastPiconPath();

struct Partition {
    std::string description;
    std::string mountpoint;            ///< Ends in "/".
    std::optional<std::string> device; ///< Nothing for a partition without a block device.
};

namespace harddiskmanager {
std::vector<Partition> getMountedPartitions();
} // namespace harddiskmanager

struct HttpLimits {
    std::chrono::milliseconds wait;  ///< For a connection, and for each wait for data.
    std::chrono::milliseconds total; ///< For the whole request, with its redirects.
    std::size_t bytes;               ///< Of the body.
};

/// A blocking GET. Gives the body's bytes, or nothing on any failure, an HTTP error status or a passed limit included.
std::optional<std::string> httpGet(const std::string& url, const HttpLimits& limits);

} // namespace gui
