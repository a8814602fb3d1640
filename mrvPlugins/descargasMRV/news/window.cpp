/*
 * Shows the stored news as one scrollable text. The text is copied on construction and put into
 * the widgets once the layout is done. Every key but green and the two for paging leaves through
 * `exit`, which is where the news are acknowledged.
 */
#include "news/window.h"

#include "browser/descargas_mrv.h"
#include "browser/text_screen.h"
#include "news/check.h"
#include "news/query.h"
#include "skins.h"
#include "state.h"

namespace descargas {

chkUpdates::chkUpdates(gui::Session& session)
    : Screen(session, "chkUpdates", skins::chkUpdates.choose(_("New updates!"))), texto(state().textoch + " "),
      setupActions(*this, textContexts(),
                   {{"green", [this] { abredescargas(); }},
                    {"up", [this] { kup(); }},
                    {"down", [this] { kdwn(); }},
                    {"red", [this] { exit(); }},
                    {"back", [this] { exit(); }},
                    {"left", [this] { exit(); }},
                    {"right", [this] { exit(); }},
                    {"info", [this] { exit(); }},
                    {"ok", [this] { exit(); }}},
                   -2) {
    onLayoutFinish.emplace_back([this] { mostrar(); });
}

void chkUpdates::mostrar() {
    key_green.setText(_("Open Talvoro Download Manager"));
    respuesta.setText(texto);
}

void chkUpdates::kup() {
    respuesta.pageUp();
}

void chkUpdates::kdwn() {
    respuesta.pageDown();
}

// The green key passes no argument and so gets the default, true. The parameter hides the label of
// the same name. The window stays open, so the news remain unacknowledged until `exit`.
void chkUpdates::abredescargas(bool respuesta) {
    if (respuesta)
        session.open<descargasMRV>();
}

void chkUpdates::exit() {
    armNextCheck();
    guardatxt();
    close();
}

} // namespace descargas
