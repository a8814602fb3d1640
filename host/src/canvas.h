#pragma once

#include "gui/picture.h"

#include <vector>

namespace gui {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    Size size() const { return {width, height}; }
    Rect moved(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    Rect grown(int by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
    Rect intersected(const Rect& other) const;
};

/// 0xAARRGGBB pixels, already multiplied by their alpha.
class Image {
public:
    Image(Size size, std::vector<std::uint32_t> pixels) : size(size), pixels(std::move(pixels)) {}

    /// The image in another size. The last few sizes asked for are kept; the result is good until the next call.
    const Image& scaled(Size to) const;

    const Size size;
    const std::vector<std::uint32_t> pixels;

private:
    mutable std::vector<std::unique_ptr<Image>> otherSizes;
};

/// The largest rectangle of that shape in the middle of `box`.
Rect fitInto(Size shape, const Rect& box);

/// Draws into pixels that someone else owns, and only inside its clip.
class Canvas {
public:
    Canvas(std::uint32_t* pixels, Size size)
        : pixels(pixels), stride(size.width), clip{0, 0, size.width, size.height} {}

    Canvas clipped(const Rect& to) const;

    void fill(const Rect& area, Color color) const;
    void outline(const Rect& area, int width, Color color) const;
    /// Draws the image stretched over `area`.
    void draw(const Image& image, const Rect& area) const;
    /// Draws `color` through a mask: one byte of coverage for each pixel of `area`.
    void stencil(const std::uint8_t* mask, const Rect& area, Color color) const;

private:
    /// Calls `paint(target, offset, count)` for each visible row; `offset` counts pixels from the start of `area`.
    template <class RowPainter>
    void forEachRow(const Rect& area, RowPainter paint) const;

    std::uint32_t* pixels;
    int stride;
    Rect clip;
};

} // namespace gui
