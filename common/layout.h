#pragma once

#include <string>
#include <string_view>

/// Every screen has a large layout (1920x1080) and a small one (1280x720).
namespace common {

/// Whether the large layouts apply: the picture is wider than 1400 pixels.
bool esHD();

/// A number of small-layout pixels as it applies now: times `factor` when large, rounded with ties to even.
int fhd(double num, double factor = 1.5);

/// A font's name as it applies now: with "HD" appended when large.
std::string fontHD(const std::string& nombre);

/// The two skins of a screen. The build makes one of these, `skins::NAME` in "skins.h", from each pair of files
/// skins/NAME.large.xml and skins/NAME.small.xml.
struct SkinPair {
    std::string_view large;
    std::string_view small;

    /// The skin that applies, with `title` in place of the placeholder in title="%s".
    std::string choose(std::string_view title = {}) const;
};

} // namespace common
