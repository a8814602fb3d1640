#include "canvas.h"

#include "common/files.h"

#include <SDL_image.h>
#include <cstring>
#include <malloc.h>
#include <map>
#include <sys/stat.h>

namespace gui {
namespace {

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// A small file can hold a picture whose decoding would use up a receiver's memory, or take minutes.
constexpr std::uint64_t mostPixels = std::uint64_t{1920} * 1200;
constexpr std::uint64_t longestSide = 4096; ///< Decoders pad a narrow picture, and keep something for each row.
constexpr int mostScans = 200;              ///< Each scan of a JPEG is a pass over the whole picture. Ten are usual.

struct Decoded {
    Picture picture{};
    bool tooLarge = false;
};

std::uint64_t bigEndian(std::string_view bytes) {
    std::uint64_t number = 0;
    for (const char byte : bytes)
        number = number << 8U | static_cast<unsigned char>(byte);
    return number;
}

bool isPng(std::string_view file) {
    return file.starts_with("\x89PNG") && file.size() >= 24 && file.substr(12, 4) == "IHDR";
}

/// The two sides that the header of a PNG or JPEG file announces; nothing for any other file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> announcedSides(std::string_view file) {
    if (isPng(file))
        return std::pair{bigEndian(file.substr(16, 4)), bigEndian(file.substr(20, 4))};
    if (!file.starts_with("\xff\xd8"))
        return std::nullopt;
    // Segments follow: 0xFF, a kind and a length. The frame's is among the kinds 0xC0 to 0xCF, beside two of tables.
    for (std::size_t at = 2; at + 9 <= file.size() && file[at] == '\xff';) {
        const std::uint64_t kind = bigEndian(file.substr(at + 1, 1));
        if (kind < 0xC0 || (kind >= 0xD0 && kind <= 0xDA))
            break;
        if (kind <= 0xCF && kind != 0xC4 && kind != 0xCC)
            return std::pair{bigEndian(file.substr(at + 5, 2)), bigEndian(file.substr(at + 7, 2))};
        at += kind == 0xFF ? 1 : 2 + bigEndian(file.substr(at + 2, 2));
    }
    return std::nullopt;
}

int scansOf(std::string_view jpeg) {
    int scans = 0;
    for (std::size_t at = 0; (at = jpeg.find("\xff\xda", at)) != std::string_view::npos; ++at)
        ++scans;
    return scans;
}

/// Leaves a PNG the chunks that make its pixels, as far as they are whole. The decoder would unpack and keep any amount
/// of text, and believe a length that reaches far beyond the file's end.
void keepPixelChunks(std::string& png) {
    constexpr std::size_t frame = 12; // The length, the type and the checksum.
    std::size_t kept = 8;             // The signature.
    for (std::size_t at = kept; at + frame <= png.size();) {
        const std::uint64_t size = frame + bigEndian(png.substr(at, 4));
        if (size > png.size() - at)
            break;
        if (const std::string type = png.substr(at + 4, 4);
            type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT") {
            std::memmove(&png[kept], &png[at], size);
            kept += size;
        }
        at += size;
    }
    png.resize(kept);
    png.append("\0\0\0\0IEND\xae\x42\x60\x82", frame);
}

/// Names the decoder, since a guess could hand the file to one for a format whose size hasn't been checked.
Surface surfaceOf(const std::string& path, std::string bytes) {
    const bool png = isPng(bytes);
    if (png)
        keepPixelChunks(bytes);
    else
        std::string().swap(bytes); // A progressive JPEG needs the room, and is read from its file.
    SDL_RWops* const source =
        png ? SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())) : SDL_RWFromFile(path.c_str(), "rb");
    if (!source)
        return {nullptr, SDL_FreeSurface};
    Surface surface(png ? IMG_LoadPNG_RW(source) : IMG_LoadJPG_RW(source), SDL_FreeSurface);
    SDL_RWclose(source);
    return surface;
}

Decoded decode(const std::string& path) {
    if (common::fileSize(path) > largestPictureFile)
        return {.tooLarge = true};
    std::string file = common::readFile(path).value_or("");
    const auto sides = announcedSides(file);
    if (!sides)
        return {};
    if (std::max(sides->first, sides->second) > longestSide || sides->first * sides->second > mostPixels ||
        (!isPng(file) && scansOf(file) > mostScans))
        return {.tooLarge = true};
    Surface plain = surfaceOf(path, std::move(file));
    if (plain)
        plain.reset(SDL_ConvertSurfaceFormat(plain.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!plain || plain->w <= 0 || plain->h <= 0)
        return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(plain->w) * plain->h);
    SDL_PremultiplyAlpha(plain->w, plain->h, SDL_PIXELFORMAT_ARGB8888, plain->pixels, plain->pitch,
                         SDL_PIXELFORMAT_ARGB8888, pixels.data(), plain->w * 4);
    return {std::make_shared<Image>(Size{plain->w, plain->h}, std::move(pixels))};
}

/// Returns the heap's free memory to the system, and has each large block go back as soon as it is freed. Otherwise
/// both would stay resident beside the blocks that decoding needs.
void makeRoom() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    malloc_trim(0);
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
        cached = {version, decode(path).picture};
    return cached.picture;
}

ePicLoad::ePicLoad(Callback PictureData)
    : decoding([this, report = std::move(PictureData)] {
          makeRoom();
          const Decoded decoded = decode(file);
          result = fitted(decoded.picture, bounds, backgroundColor);
          tooLarge = decoded.tooLarge;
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
