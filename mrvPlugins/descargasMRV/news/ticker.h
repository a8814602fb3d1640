#pragma once

#include "gui/screen.h"
#include "state.h"

namespace descargas {

/// Announces catalogue news along the bottom of the picture, one entry at a time. It keeps the news as they stood when
/// it opened. The way it ends decides when the user hears of them again.
class chkUpdatesTira : public gui::Screen {
public:
    explicit chkUpdatesTira(gui::Session& session);

    std::unique_ptr<gui::Screen> createSummary() override;

private:
    void inicia();     ///< Starts the rotation.
    void verfeeds();   ///< Shows the current entry and starts its dwell.
    void timerfeeds(); ///< Moves on; the second wrap arms the closing delay.
    void blinkea() {}  ///< The blink hook: the arrow stays still.
    void finblink();   ///< Swaps the arrow for the picture that says the user has noticed.

    void klef(); ///< One entry back.
    void krig(); ///< One entry forward.
    void stepTo(std::size_t entry);
    void showCurrentEntry(); ///< Opens the catalogue over the ticker.
    void cbnada();           ///< The catalogue has closed: so does the ticker.

    void cerrar();            ///< Closes, and schedules nothing.
    void cerrartimer();       ///< Nobody reacted: closes, to come back in an hour.
    void cerrarfin();         ///< Closes, asking whether to come back later.
    void cbcerrar(bool resp); ///< Takes that answer, when the ticker has already closed.

    std::vector<std::string> lista; ///< The entries; the first is the header.
    std::size_t afeed = 0;          ///< The entry shown.
    int contavuelta = 0;            ///< How often the rotation has wrapped by itself.

    gui::StaticText& UpdatesTXT = add<gui::StaticText>("UpdatesTXT");
    gui::Pixmap& ico_descarga = add<gui::Pixmap>("ico_descarga");
    gui::Pixmap& ico_mrv = add<gui::Pixmap>("ico_mrv");
    gui::Label& content = add<gui::Label>("content");
    gui::Label& rinfo = add<gui::Label>("rinfo", _("Downloads"));
    gui::ActionMap actions;

    gui::eTimer timerRoll{[this] { timerfeeds(); }};
    gui::eTimer timerClose{[this] { cerrartimer(); }};
    gui::eTimer timerBlink{[this] { blinkea(); }};
};

/// What the front panel shows while the ticker is open.
class chkUpdatesTiraSummary : public gui::ScreenSummary {
public:
    chkUpdatesTiraSummary(gui::Session& session, const gui::Screen& parent);
};

} // namespace descargas
