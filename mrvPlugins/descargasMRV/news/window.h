#pragma once

#include "gui/screen.h"

namespace descargas {

/// The "New updates!" window: the news of the last check that found any, in one piece. The menu suite opens it.
class chkUpdates : public gui::Screen {
public:
    explicit chkUpdates(gui::Session& session);

private:
    void mostrar();                            ///< Fills the window.
    void kup();                                ///< One page up.
    void kdwn();                               ///< One page down.
    void abredescargas(bool respuesta = true); ///< Opens the catalogue over the window.
    void exit();                               ///< Arms the next check, acknowledges the news and closes.

    std::string texto; ///< The news as they stood when the window opened.
    gui::ScrollLabel& respuesta = add<gui::ScrollLabel>("respuesta");
    gui::Label& key_green = add<gui::Label>("key_green");
    gui::ActionMap setupActions;
};

} // namespace descargas
