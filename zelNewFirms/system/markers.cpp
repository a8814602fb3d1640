#include "system/markers.h"

#include "common/files.h"

namespace newfirms {

bool ForceMarkers::has(const char* name) const {
    return common::fileExists(pathOf(name));
}

bool ForceMarkers::activate() const {
    return common::renameFile(pathOf("noforce"), pathOf("force"));
}

void ForceMarkers::sign() const {
    common::writeFile(pathOf("Talvoroforce"), "Talvoroforce\n");
    common::syncPath(pathOf("Talvoroforce"));
}

bool ForceMarkers::renameToInactive() const {
    common::renameFile(pathOf("force"), pathOf("noforce"));
    common::renameFile(pathOf("force.update"), pathOf("noforce.update"));
    return !active();
}

bool ForceMarkers::deactivate() const {
    if (!renameToInactive())
        return false;
    common::removeFile(pathOf("Talvoroforce"));
    common::syncPath(folder);
    return true;
}

} // namespace newfirms
