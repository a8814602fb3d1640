#pragma once

#include "canvas.h"
#include "common/layout.h"
#include "gui/lists.h"
#include "gui/screen.h"

namespace gui {

/// The colours of the GUI's skin.
namespace theme {
inline constexpr Color background = 0x182030;
inline constexpr Color foreground = 0xffffff;
inline constexpr Color titleBar = 0x27344d;
inline constexpr Color edge = 0x3d4c6b;
inline constexpr Color selection = 0x2f6fb5;
inline constexpr Color accent = 0x8fb8e8;
} // namespace theme

enum class Align { Start, Center, End };

/// How a text that is too long for its box moves: it waits, runs to its end, pauses and runs back.
struct RunningText {
    int startdelay = 0; ///< Milliseconds.
    int steptime = 30;  ///< Milliseconds a pixel.
    int pause = 0;      ///< Milliseconds at the end.
    int backtime = 30;  ///< Milliseconds a pixel on the way back.
};

/// What the skin says about a widget, and what the GUI remembers in order to draw it.
struct Look {
    Rect box; ///< Relative to the screen.
    int zPosition = 0;
    gFont font{common::fontHD("Regular"), 19};
    Color foreground = theme::foreground;
    std::optional<Color> background; ///< Nothing: the screen's.
    Color foregroundSelected = theme::foreground;
    Color backgroundSelected = theme::selection;
    std::optional<Color> backgroundRow; ///< Behind each row that a list holds.
    std::optional<Color> shadow;
    Point shadowOffset{-1, -1};
    std::optional<Color> border;
    int borderWidth = 0;
    Align halign = Align::Start;
    Align valign = Align::Start;
    bool noWrap = false;
    bool transparent = false;
    bool stretch = false;
    bool scrollBar = true;
    int itemHeight = 0;
    std::optional<RunningText> running;

    std::chrono::milliseconds textSince{};
    std::optional<std::vector<std::string>> lines; ///< A scroll label's text as wrapped for its box.
};

/// The room that a list or a scroll label keeps for its scroll bar, whose two ends are left free for marks.
inline int scrollBarWidth() {
    return common::fhd(12);
}

const std::vector<std::string>& linesOf(const ScrollLabel& label);
int linesPerPage(const ScrollLabel& label);

/// One thing that a skin places.
struct Element {
    std::string name;
    Widget* widget = nullptr;
    std::unique_ptr<Widget> owned;       ///< For what is the skin's alone.
    std::function<std::string()> source; ///< For a label that mirrors a source.
};

struct Layout {
    std::string skin;
    Rect frame;
    bool centredX = false;
    bool centredY = false;
    bool border = true;
    bool modal = false;   ///< What lies beneath is dimmed.
    bool overlay = false; ///< What lies beneath stays in sight.
    Color background = theme::background;
    std::vector<Element> elements; ///< Back to front.
    std::vector<const ActionMap*> actionMaps;

    /// Resizes the window, keeping it centred where it is.
    void resize(Size size);
    /// Brings the labels that mirror sources up to date.
    void refreshSources() const;
};

/// Places a screen's widgets by its skin. Throws for a skin that can't be read or names a widget that isn't there.
void applySkin(Screen& screen);

/// Draws a screen. True when something on it is moving.
bool paintScreen(const Canvas& canvas, const Screen& screen);

} // namespace gui
