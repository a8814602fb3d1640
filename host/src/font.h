#pragma once

#include "canvas.h"
#include "gui/lists.h"

#include <unordered_map>

struct _TTF_Font; // NOLINT(bugprone-reserved-identifier)

namespace gui {

/// The GUI's typeface in one size. Each character is rendered once and kept.
class Font {
public:
    /// `size` is in pixels to the em. Throws when the font file is missing.
    static Font& ofSize(int size);
    static Font& of(const gFont& font);

    int size() const { return pixels; }
    int lineHeight() const { return height; }
    int width(std::string_view line);
    /// Breaks a text at its line ends and, where it is wider than `limit`, between words or failing that inside one.
    /// A rule made of hyphens is cut instead.
    std::vector<std::string> wrap(std::string_view text, int limit);
    /// The start of `line` with an ellipsis, no wider than `limit`.
    std::string elide(std::string_view line, int limit);
    void draw(const Canvas& canvas, Point at, std::string_view line, Color color);

private:
    struct Glyph {
        Rect area;
        int advance = 0;
        std::vector<std::uint8_t> mask;
    };

    explicit Font(int size);
    const Glyph& glyph(char32_t character);
    /// How many bytes of `line` fit into `limit`; at least one character.
    std::size_t fitting(std::string_view line, int limit);

    _TTF_Font* face;
    int pixels;
    int height;
    std::unordered_map<char32_t, Glyph> glyphs;
};

} // namespace gui
