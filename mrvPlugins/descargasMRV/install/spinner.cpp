#include "install/spinner.h"

#include "common/files.h"

namespace descargas {

std::vector<std::string> spinnerPictures() {
    std::vector<std::string> paths;
    for (const std::string& name : common::listFolder(spinnerFolder)) {
        if (name.starts_with("wait") && !common::isFolder(spinnerFolder + name))
            paths.push_back(spinnerFolder + name);
    }
    return paths;
}

} // namespace descargas
