#pragma once

#include "gui/screen.h"
#include "suite/services.h"

namespace descargas {

/// The key contexts of every screen that shows a long text.
inline std::vector<std::string> textContexts() {
    return {"WizardActions", "DirectionActions", "ColorActions",  "NumberActions",
            "MenuActions",   "EPGSelectActions", "InfobarActions"};
}

/// What the news viewer and the detail screen have in common: a title line over a text that the arrows page.
template <class Answer>
class TextScreen : public gui::Dialog<Answer> {
protected:
    /// `actions` are the screen's keys beside the arrows.
    TextScreen(gui::Session& session, std::string name, std::string skin, std::vector<gui::Action> actions)
        : gui::Dialog<Answer>(session, std::move(name), std::move(skin)),
          setupActions(*this, textContexts(), withArrows(std::move(actions)), -2) {
        this->template add<gui::Pixmap>("barrapix_arr");
        this->template add<gui::Pixmap>("barrapix_abj");
    }

    /// Call it once the layout is done.
    void showText(const std::string& titleLine, const std::string& text) {
        modo.setText(titleLine);
        respuesta.setText(text);
        suite::talvoroSB({.objectoself = *this, .nombrelista = "barrapix", .barra = "barrapix", .altoitem = 25});
    }

    gui::ScrollLabel& respuesta = this->template add<gui::ScrollLabel>("respuesta");
    gui::Label& modo = this->template add<gui::Label>("modo");
    gui::Label& key_mode = this->template add<gui::Label>("key_mode");
    gui::Label& key_red = this->template add<gui::Label>("key_red");

private:
    std::vector<gui::Action> withArrows(std::vector<gui::Action> actions) {
        const auto key_up = [this] { respuesta.pageUp(); };
        const auto key_down = [this] { respuesta.pageDown(); };
        actions.insert(actions.end(), {{"left", key_up}, {"right", key_down}, {"up", key_up}, {"down", key_down}});
        return actions;
    }

    gui::ActionMap setupActions;
};

} // namespace descargas
