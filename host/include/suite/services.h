#pragma once

#include "gui/lists.h"
#include "gui/screen.h"

#include <optional>

/// What the maker's menu suite offers to the plugins. It also declares the settings config.plugins.lorbmaster.enable
/// and config.plugins.lorbmaster.ready, and keeps key pictures in its folder imgvk/.
namespace suite {

struct ScrollBar {
    gui::Screen& objectoself;
    std::string nombrelista; ///< The list's name; for the screen's text view, the same as `barra`.
    std::string barra;       ///< The screen has the pictures `barra`_arr (up) and `barra`_abj (down).
    int altoitem = 0;        ///< Row height in the small layout.
    bool imagen = true;      ///< Whether the marks get their pictures.
};

/// Puts the up and down marks at the ends of a view's scroll bar, or blanks them when the view fits on one page.
void talvoroSB(const ScrollBar& bar);

/// Writes the box information file /usr/bin/Talvoro.info.
void creamodeloinfo();

/// Makes the suite read its skin list again.
void definevars();

/// The box type as a text for people; `brief` leaves out the image's version.
std::string tipoModelo(bool brief);

/// The on-screen keyboard. Answers with the text, or with nothing when the user leaves it.
class mrvVirtualKeyboard : public gui::Dialog<std::optional<std::string>> {
public:
    mrvVirtualKeyboard(gui::Session& session, std::string titulo, std::string texto);

private:
    std::vector<gui::Action> bindings();
    void moveBy(int across, int down);
    void setTyped(std::string to);
    void refresh();

    std::string typed;
    int column = 0;
    int row = 1;
    bool capitals = false;
    gui::Label& text = add<gui::Label>("text");
    gui::Label& cursor = add<gui::Label>("cursor");
    std::vector<gui::Label*> caps;
    gui::ActionMap actions;
};

} // namespace suite
