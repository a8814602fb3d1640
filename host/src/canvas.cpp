#include "canvas.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gui {
namespace {

constexpr std::size_t sizesKept = 24;

/// All four channels times `factor` / 255.
inline std::uint32_t times(std::uint32_t pixel, std::uint32_t factor) {
    const auto pair = [factor](std::uint32_t channels) {
        const std::uint32_t product = (channels & 0x00FF00FFU) * factor + 0x00800080U;
        return (product + (product >> 8U & 0x00FF00FFU)) >> 8U & 0x00FF00FFU;
    };
    return pair(pixel) | pair(pixel >> 8U) << 8U;
}

inline void blend(std::uint32_t& target, std::uint32_t source) {
    const std::uint32_t alpha = source >> 24U;
    if (alpha == 255)
        target = source;
    else if (alpha != 0)
        target = source + times(target, 255 - alpha);
}

std::uint32_t premultiplied(Color color) {
    return times(color | 0xFF000000U, 255 - (color >> 24U));
}

/// Resamples each row to `width` with a tent filter and returns the result transposed, so two calls scale an image.
std::vector<std::uint32_t> scaleRowsAndTurn(const std::vector<std::uint32_t>& pixels, Size size, int width) {
    std::vector<std::uint32_t> result(static_cast<std::size_t>(width) * size.height);
    const float step = static_cast<float>(size.width) / static_cast<float>(width);
    const float reach = std::max(step * 0.75F, 1.0F);
    std::vector<float> weights;
    for (int x = 0; x < width; ++x) {
        const float centre = (static_cast<float>(x) + 0.5F) * step - 0.5F;
        const int first = std::max(0, static_cast<int>(std::ceil(centre - reach)));
        const int last = std::min(size.width - 1, static_cast<int>(centre + reach));
        weights.clear();
        float total = 0;
        for (int from = first; from <= last; ++from)
            total += weights.emplace_back(std::max(0.0F, 1 - std::abs(static_cast<float>(from) - centre) / reach));
        for (std::ptrdiff_t y = 0; y < size.height; ++y) {
            std::array<float, 4> sum{};
            const std::uint32_t* source = &pixels[y * size.width + first];
            for (const float weight : weights) {
                for (unsigned channel = 0; channel < 4; ++channel)
                    sum[channel] += weight * static_cast<float>(*source >> 8 * channel & 0xFFU);
                ++source;
            }
            for (unsigned channel = 0; channel < 4; ++channel)
                result[std::ptrdiff_t{x} * size.height + y] |= std::lrint(sum[channel] / total) << 8 * channel;
        }
    }
    return result;
}

} // namespace

Rect Rect::intersected(const Rect& other) const {
    const int left = std::max(x, other.x);
    const int top = std::max(y, other.y);
    return {left, top, std::max(0, std::min(right(), other.right()) - left),
            std::max(0, std::min(bottom(), other.bottom()) - top)};
}

const Image& Image::scaled(Size to) const {
    if (to == size)
        return *this;
    for (const auto& other : otherSizes) {
        if (other->size == to)
            return *other;
    }
    if (otherSizes.size() == sizesKept)
        otherSizes.erase(otherSizes.begin());
    const auto turned = scaleRowsAndTurn(pixels, size, to.width);
    return *otherSizes.emplace_back(
        std::make_unique<Image>(to, scaleRowsAndTurn(turned, {size.height, to.width}, to.height)));
}

Rect fitInto(Size shape, const Rect& box) {
    const double factor = std::min(1.0 * box.width / shape.width, 1.0 * box.height / shape.height);
    const auto width = static_cast<int>(std::lround(shape.width * factor));
    const auto height = static_cast<int>(std::lround(shape.height * factor));
    return {box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width, height};
}

Canvas Canvas::clipped(const Rect& to) const {
    Canvas inner = *this;
    inner.clip = clip.intersected(to);
    return inner;
}

template <class RowPainter>
void Canvas::forEachRow(const Rect& area, RowPainter paint) const {
    const Rect seen = clip.intersected(area);
    for (std::ptrdiff_t y = seen.y; y < seen.bottom() && seen.width > 0; ++y)
        paint(pixels + y * stride + seen.x, (y - area.y) * area.width + seen.x - area.x, seen.width);
}

void Canvas::fill(const Rect& area, Color color) const {
    const std::uint32_t source = premultiplied(color);
    const std::uint32_t rest = color >> 24U;
    if (rest == 255)
        return;
    forEachRow(area, [=](std::uint32_t* target, std::ptrdiff_t, int count) {
        if (rest == 0)
            std::fill_n(target, count, source);
        else
            std::for_each_n(target, count, [=](std::uint32_t& pixel) { pixel = source + times(pixel, rest); });
    });
}

void Canvas::outline(const Rect& area, int width, Color color) const {
    fill({area.x, area.y, area.width, width}, color);
    fill({area.x, area.bottom() - width, area.width, width}, color);
    fill({area.x, area.y, width, area.height}, color);
    fill({area.right() - width, area.y, width, area.height}, color);
}

void Canvas::draw(const Image& image, const Rect& area) const {
    if (area.width <= 0 || area.height <= 0)
        return;
    const std::uint32_t* source = image.scaled(area.size()).pixels.data();
    forEachRow(area, [=](std::uint32_t* target, std::ptrdiff_t offset, int count) {
        for (int i = 0; i < count; ++i)
            blend(target[i], source[offset + i]);
    });
}

void Canvas::stencil(const std::uint8_t* mask, const Rect& area, Color color) const {
    const std::uint32_t source = premultiplied(color);
    forEachRow(area, [=](std::uint32_t* target, std::ptrdiff_t offset, int count) {
        for (int i = 0; i < count; ++i)
            blend(target[i], times(source, mask[offset + i]));
    });
}

} // namespace gui
