/*
 * Picks sizes, font names and skins by the desktop's width, asked anew at each call.
 */
#include "common/layout.h"

#include "common/text.h"
#include "gui/geometry.h"

#include <cmath>

namespace common {

bool esHD() {
    return gui::getDesktop().width > 1400;
}

int fhd(double num, double factor) {
    // When large, 3 gives 4.5 and so 4, while 5 gives 7.5 and so 8.
    return static_cast<int>(std::nearbyint(esHD() ? num * factor : num));
}

std::string fontHD(const std::string& nombre) {
    return esHD() ? nombre + "HD" : nombre;
}

std::string SkinPair::choose(std::string_view title) const {
    // "&" goes first, or the "&" of "&lt;" would be escaped again.
    const std::string escaped = replaceAll(replaceAll(replaceAll(title, "&", "&amp;"), "<", "&lt;"), "\"", "&quot;");
    return replaceAll(esHD() ? large : small, "title=\"%s\"", "title=\"" + escaped + '"');
}

} // namespace common
