#pragma once

#include <cstdint>
#include <string_view>

namespace gui {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

/// 0xTTRRGGBB, where TT is transparency: 00 is opaque and ff invisible.
using Color = std::uint32_t;

/// Reads "#RRGGBB", "#TTRRGGBB" or a colour name of the GUI's skin. Throws for anything else.
Color parseColor(std::string_view text);

/// The size of the picture that the GUI draws.
Size getDesktop();

} // namespace gui
