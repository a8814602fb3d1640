#pragma once

#include <string>
#include <vector>

namespace descargas {

/// Holds the pictures of the GUI's busy animation, whose names begin with "wait".
inline constexpr const char* spinnerFolder = "/usr/share/enigma2/skin_default/spinner/";

/// The paths of the spinner's pictures, which a new spinner replaces.
std::vector<std::string> spinnerPictures();

} // namespace descargas
