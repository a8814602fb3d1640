#pragma once

#include "gui/screen.h"

namespace newfirms {

/// The updater's help, in the GUI's language.
class zelNewFirmsAyuda : public gui::Screen {
public:
    /// `textoinfo` is the model's flash instructions, which the text includes.
    explicit zelNewFirmsAyuda(gui::Session& session, std::string textoinfo = {});

private:
    void actualiza(); ///< Loads and shows the text.
    void key_up() { ayuda.pageUp(); }
    void key_down() { ayuda.pageDown(); }
    void salir() { close(); } ///< Leaves.
    std::vector<gui::Action> keys();

    std::string infobox;                                      ///< The flash instructions.
    gui::ScrollLabel& ayuda = add<gui::ScrollLabel>("ayuda"); ///< The text.
    gui::ActionMap setupActions{*this, {"SetupActions", "ColorActions", "DirectionActions"}, keys(), -2};
};

} // namespace newfirms
