#include "canvas.h"

#include "common/files.h"

#include <SDL_image.h>
#include <map>
#include <sys/stat.h>

namespace gui {
namespace {

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

/// Twice a 4K picture. A small file can hold a far larger one, and decoding that would use up a receiver's memory.
constexpr std::uint64_t mostPixels = std::uint64_t{4096} * 4096;

std::uint64_t bigEndian(std::string_view bytes) {
    std::uint64_t number = 0;
    for (const char byte : bytes)
        number = number << 8U | static_cast<unsigned char>(byte);
    return number;
}

/// How many pixels the header of a PNG or JPEG file announces; nothing for any other file.
std::optional<std::uint64_t> announcedPixels(std::string_view file) {
    if (file.starts_with("\x89PNG") && file.size() >= 24 && file.substr(12, 4) == "IHDR")
        return bigEndian(file.substr(16, 4)) * bigEndian(file.substr(20, 4));
    if (!file.starts_with("\xff\xd8"))
        return std::nullopt;
    // Segments follow: 0xFF, a kind and a length. The frame's is among the kinds 0xC0 to 0xCF, beside two of tables.
    for (std::size_t at = 2; at + 9 <= file.size() && file[at] == '\xff';) {
        const std::uint64_t kind = bigEndian(file.substr(at + 1, 1));
        if (kind < 0xC0 || (kind >= 0xD0 && kind <= 0xDA))
            break;
        if (kind <= 0xCF && kind != 0xC4 && kind != 0xCC)
            return bigEndian(file.substr(at + 5, 2)) * bigEndian(file.substr(at + 7, 2));
        at += kind == 0xFF ? 1 : 2 + bigEndian(file.substr(at + 2, 2));
    }
    return std::nullopt;
}

Picture decode(const std::string& path) {
    const auto announced = announcedPixels(common::readFile(path).value_or(""));
    if (!announced || *announced > mostPixels)
        return nullptr;
    const Surface file(IMG_Load(path.c_str()), SDL_FreeSurface);
    const Surface plain(file ? SDL_ConvertSurfaceFormat(file.get(), SDL_PIXELFORMAT_ARGB8888, 0) : nullptr,
                        SDL_FreeSurface);
    if (!plain || plain->w <= 0 || plain->h <= 0)
        return nullptr;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(plain->w) * plain->h);
    SDL_PremultiplyAlpha(plain->w, plain->h, SDL_PIXELFORMAT_ARGB8888, plain->pixels, plain->pitch,
                         SDL_PIXELFORMAT_ARGB8888, pixels.data(), plain->w * 4);
    return std::make_shared<Image>(Size{plain->w, plain->h}, std::move(pixels));
}

Picture fitted(const Picture& picture, Size size, Color background) {
    if (!picture || size.width <= 0 || size.height <= 0)
        return picture;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) * size.height);
    const Canvas canvas(pixels.data(), size);
    const Rect whole{0, 0, size.width, size.height};
    canvas.fill(whole, background);
    canvas.draw(*picture, fitInto(picture->size, whole));
    return std::make_shared<Image>(size, std::move(pixels));
}

} // namespace

Picture LoadPixmap(const std::string& path) {
    struct Cached {
        std::tuple<ino_t, time_t, long> version;
        Picture picture;
    };
    static std::map<std::string, Cached> cache;

    struct stat file {};
    if (stat(path.c_str(), &file) != 0)
        return nullptr;
    const std::tuple version{file.st_ino, file.st_mtim.tv_sec, file.st_mtim.tv_nsec};
    Cached& cached = cache[path];
    if (cached.version != version)
        cached = {version, decode(path)};
    return cached.picture;
}

ePicLoad::ePicLoad(Callback PictureData)
    : decoding([this, report = std::move(PictureData)] {
          result = fitted(decode(file), bounds, backgroundColor);
          report();
      }) {}

void ePicLoad::setPara(Size size, Color background) {
    bounds = size;
    backgroundColor = background;
}

void ePicLoad::startDecode(std::string path) {
    file = std::move(path);
    decoding.start({});
}

} // namespace gui
