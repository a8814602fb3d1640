/*
 * Measures, wraps and draws text in one typeface. Measuring and drawing both take their advances
 * from glyph(), which renders a character at its first use and keeps it as a mask of alpha values,
 * so the two agree. Fonts are kept by pixel size for the whole run, and neither store is locked.
 */
#include "font.h"

#include "common/text.h"

#include <SDL_ttf.h>
#include <algorithm>
#include <stdexcept>

namespace gui {

Font& Font::ofSize(int size) {
    // Never closed: FreeType's own state has to outlast every font.
    static auto& fonts = *new std::map<int, Font>;
    const auto known = fonts.find(size);
    // A std::map doesn't move its entries, so references given out earlier stay valid when a size
    // is added.
    return known != fonts.end() ? known->second : fonts.emplace(size, Font(size)).first->second;
}

Font& Font::of(const gFont& font) {
    // Names ending in "HD" are scaled by one and a half, rounded down: 19 becomes 28.
    return ofSize(font.name.ends_with("HD") ? font.size * 3 / 2 : font.size);
}

Font::Font(int size) : pixels(size) {
    if (!TTF_WasInit())
        TTF_Init();
    face = TTF_OpenFont("/usr/share/fonts/LiberationSans-Regular.ttf", std::max(size, 1));
    if (!face)
        throw std::runtime_error(TTF_GetError());
    height = TTF_FontLineSkip(face);
}

const Font::Glyph& Font::glyph(char32_t character) {
    // All that the typeface lacks looks alike, and is kept once: there are a million such characters.
    constexpr char32_t noCharacter = 0xFFFF;
    if (character > 0xFF && !glyphs.contains(character) && !TTF_GlyphIsProvided32(face, character))
        character = noCharacter;
    const auto [known, isNew] = glyphs.try_emplace(character);
    Glyph& glyph = known->second;
    if (!isNew)
        return glyph;
    // Control characters have no picture. A tab advances by one em, the others by nothing.
    if (character < U' ') {
        glyph.advance = character == U'\t' ? pixels : 0;
        return glyph;
    }
    int left = 0;
    TTF_GlyphMetrics32(face, character, &left, nullptr, nullptr, nullptr, &glyph.advance);
    SDL_Surface* const drawn = TTF_RenderGlyph32_Blended(face, character, {255, 255, 255, 255});
    if (!drawn)
        return glyph;
    // A glyph that reaches left of the pen, say by 2, is drawn from -2; one with a positive
    // bearing is drawn from 0.
    glyph.area = {std::min(left, 0), 0, drawn->w, drawn->h};
    for (std::ptrdiff_t y = 0; y < drawn->h; ++y) {
        // The pitch is in bytes and may include padding, hence the division by 4 for 32-bit
        // pixels. Their top byte is the alpha.
        const auto* row = static_cast<const std::uint32_t*>(drawn->pixels) + y * drawn->pitch / 4;
        for (int x = 0; x < drawn->w; ++x)
            glyph.mask.push_back(row[x] >> 24U);
    }
    SDL_FreeSurface(drawn);
    return glyph;
}

int Font::width(std::string_view line) {
    // Ends the sum early, so an extremely long line can't overflow it.
    constexpr int widerThanAnyScreen = 1 << 24;
    int total = 0;
    while (!line.empty() && total < widerThanAnyScreen)
        total += glyph(common::takeChar(line)).advance;
    return total;
}

// With advances of 10 and a limit of 25, the third character brings the rest to -5 and two are
// kept. The first is taken even when too wide, or wrap() would never get on.
std::size_t Font::fitting(std::string_view line, int limit) {
    std::size_t bytes = 0;
    for (std::string_view rest = line; !rest.empty(); bytes = line.size() - rest.size()) {
        limit -= glyph(common::takeChar(rest)).advance;
        if (limit < 0 && bytes > 0)
            break;
    }
    return bytes;
}

std::vector<std::string> Font::wrap(std::string_view text, int limit) {
    std::vector<std::string> lines;
    for (auto paragraphs = std::count(text.begin(), text.end(), '\n') + 1; paragraphs > 0; --paragraphs) {
        std::string_view rest = common::takeLine(text);
        if (rest.find_first_not_of('-') == std::string_view::npos)
            rest = rest.substr(0, fitting(rest, limit));
        do {
            std::size_t end = fitting(rest, limit);
            if (end < rest.size()) {
                // Looks one byte past the end, so a word that just fits stays whole. A blank in
                // the indentation is no place to break.
                const std::size_t blank = rest.substr(0, end + 1).rfind(' ');
                if (blank != std::string_view::npos && blank > rest.find_first_not_of(' '))
                    end = blank;
            }
            lines.emplace_back(rest.substr(0, end));
            rest.remove_prefix(std::min(rest.find_first_not_of(' ', end), rest.size()));
        } while (!rest.empty());
    }
    return lines;
}

// The ellipsis is added even to a line that would fit, so callers must measure first.
std::string Font::elide(std::string_view line, int limit) {
    return std::string(line.substr(0, fitting(line, limit - width("…")))) + "…";
}

void Font::draw(const Canvas& canvas, Point at, std::string_view line, Color color) {
    while (!line.empty() && at.x < getDesktop().width) {
        const Glyph& next = glyph(common::takeChar(line));
        canvas.stencil(next.mask.data(), next.area.moved(at.x, at.y), color);
        at.x += next.advance;
    }
}

} // namespace gui
