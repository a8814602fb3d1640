#pragma once

#include "gui/geometry.h"
#include "gui/timer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace gui {

/// The largest file, in bytes, that `ePicLoad` decodes.
inline constexpr std::int64_t largestPictureFile = std::int64_t{16} << 20U;

class Image;

/// A decoded picture, cheap to copy. An empty one draws nothing.
using Picture = std::shared_ptr<const Image>;

/// Loads a picture that is part of the user interface; the result is cached. Empty when the file can't be decoded.
Picture LoadPixmap(const std::string& path);

/// Decodes one PNG or JPEG file at a time, outside the cache, and reports on the main loop. Once destroyed it never
/// calls back.
class ePicLoad {
public:
    explicit ePicLoad(Callback PictureData);

    /// The result has this size: the picture is fitted into it, keeping its shape, on this background.
    void setPara(Size size, Color background);
    void startDecode(std::string path);
    /// The last result; empty when the file couldn't be decoded.
    Picture getData() const { return result; }
    /// Whether it is empty because decoding would take too much memory or time. A 1920x1080 picture doesn't.
    bool wasTooLarge() const { return tooLarge; }

private:
    Size bounds;
    Color backgroundColor = 0;
    std::string file;
    Picture result;
    bool tooLarge = false;
    eTimer decoding;
};

} // namespace gui
