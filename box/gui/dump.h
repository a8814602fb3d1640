#pragma once

#include "box/protocol.h"
#include "gui/screen.h"

namespace box {

/// A screen's name, title and visible widgets.
Message dump(const gui::Screen& screen);

/// Whether the title, a text or a row of a dump holds `text`.
bool shows(const Message& dump, const std::string& text);

} // namespace box
