#include "canvas.h"

#include <SDL_image.h>
#include <map>
#include <sys/stat.h>

namespace gui {
namespace {

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

Picture decode(const std::string& path) {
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
