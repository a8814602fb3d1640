#pragma once

#include "system/log.h"

#include <optional>
#include <string>

/// Putting the new image on the stick.
namespace newfirms {

struct ImageOnStick {
    std::string zip;      ///< The image zip's path, or another value of `selusbs` when there is nothing to unpack.
    std::string mediausb; ///< The stick's mount folder.
    std::string rutausb;  ///< The model's image folder, relative to it.
};

struct PreparationFailure {
    std::string shown;
    std::string logged;
};

/// Clears the old image out of the model's folder, unpacks the zip onto the stick and checks the result. After a
/// failure, what was unpacked stays, but no force marker beside it is active.
[[nodiscard]] std::optional<PreparationFailure> unpackImage(const ImageOnStick& image, const UpdaterLog& log);

/// Deactivates the force markers in the model's folder, and any that the zip put elsewhere on the stick.
void deactivateMarkers(const ImageOnStick& image);

} // namespace newfirms
