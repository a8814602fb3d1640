#pragma once

#include "gui/widgets.h"

namespace descargas {

/// An entry's preview picture. It keeps what it shows until a file has been decoded.
class ImagenDescarga : public gui::Pixmap {
public:
    /// `onTooLarge` runs for a file that the GUI won't decode for its size.
    explicit ImagenDescarga(gui::Callback onTooLarge) : onTooLarge(std::move(onTooLarge)) {}

    void onShow() override { picload.setPara(size(), 0x00000000); }

    /// Starts decoding the file, unless it is the one last asked for.
    void updateIcon(const std::string& filename) {
        if (filename == IconFileName)
            return;
        IconFileName = filename;
        picload.startDecode(IconFileName);
    }

private:
    void paintIconPixmapCB() {
        if (gui::Picture decoded = picload.getData())
            setPixmap(std::move(decoded));
        else if (picload.wasTooLarge())
            onTooLarge();
    }

    gui::Callback onTooLarge;
    std::string IconFileName;
    gui::ePicLoad picload{[this] { paintIconPixmapCB(); }};
};

} // namespace descargas
