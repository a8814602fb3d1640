#include "install/tar_check.h"

#include <fstream>

namespace descargas {

std::vector<std::string> printTarCommand(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (file.get() == 0x1f && file.get() == 0x8b)
        return {"gzip", "-dc", path};
    return {"cat", path};
}

} // namespace descargas
