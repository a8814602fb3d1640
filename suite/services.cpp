/*
 * Provides small services that plugins call on the suite for: scroll marks, the box information
 * file and the model's name. For the marks, talvoroSB has viewOf find the widget that may scroll,
 * then places an up and a down picture by that widget's box.
 */
#include "suite/services.h"

#include "common/files.h"
#include "gui/system.h"
#include "host/src/look.h"

#include <cstdio>
#include <stdexcept>

namespace suite {
namespace {

/// The list of that name, or else the screen's text view; with whether it is longer than a page.
std::pair<const gui::Widget*, bool> viewOf(const ScrollBar& bar) {
    if (const auto* list = dynamic_cast<const gui::MenuList*>(bar.objectoself.find(bar.nombrelista)))
        return {list, list->scrolls()};
    for (const auto& [name, widget] : bar.objectoself.widgets()) {
        if (const auto* text = dynamic_cast<const gui::ScrollLabel*>(widget.get()))
            return {text, text->scrolls()};
    }
    return {nullptr, false};
}

} // namespace

void talvoroSB(const ScrollBar& bar) {
    const auto [view, scrolls] = viewOf(bar);
    const int side = gui::scrollBarWidth();
    for (const bool up : {true, false}) {
        auto* const mark = dynamic_cast<gui::Pixmap*>(bar.objectoself.find(bar.barra + (up ? "_arr" : "_abj")));
        // A screen may have one mark, both or none, and without a view there is no box to place
        // them by.
        if (!mark || !view)
            continue;
        const gui::Rect& box = view->look().box;
        const std::string file = up ? "scroll-up.png" : "scroll-down.png";
        // Both marks sit inside the view's right edge. With a box from 100 to 400 down and a side
        // of 20, they start at 100 and 380.
        mark->move({box.right() - side, up ? box.y : box.bottom() - side});
        mark->resize({side, side});
        // With imagen off the picture is taken away, though the mark still counts as visible while
        // the view scrolls.
        mark->setPixmap(scrolls && bar.imagen ? gui::LoadPixmap(gui::resolveFilename(
                                                    gui::SCOPE_PLUGINS, "Extensions/morvoMenu/imgvk/" + file))
                                              : nullptr);
        mark->setVisible(scrolls);
    }
}

void creamodeloinfo() {
    if (!common::replaceFile("/usr/bin/Talvoro.info", "[101]Demo receiver\n"))
        throw std::runtime_error("can't write the box information file");
}

void definevars() {
    std::fputs("Menu suite: asked to read its skin list again\n", stderr);
}

std::string tipoModelo(bool brief) {
    return brief ? gui::getBoxType() : gui::getBoxType() + " " + gui::getImageVersion();
}

} // namespace suite
