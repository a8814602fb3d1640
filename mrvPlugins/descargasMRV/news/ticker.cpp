/*
 * Shows the waiting news as a strip of entries that rotates by itself. Once the layout is done,
 * `inicia` shows the header, and from then on `verfeeds` and `timerfeeds` keep each other going
 * through `timerRoll`. The keys move the same index, `afeed`, and a step by key calls off a
 * pending close. The ways out differ in what they leave behind: a delay until the next showing, an
 * armed check, or nothing.
 */
#include "news/ticker.h"

#include "boxes.h"
#include "browser/descargas_mrv.h"
#include "news/check.h"
#include "news/headlines.h"
#include "news/query.h"
#include "skins.h"

namespace descargas {

using namespace std::chrono_literals;

void mostrarNotificacion() {
    constexpr const char* NOTIFICATIONID = "mrvchkUpdates";
    if (state().morvoupdates.value != "1")
        return;
    // A failure to remove the earlier popup is only logged, so it doesn't hold back the new one.
    try {
        gui::Notifications::RemovePopup(NOTIFICATIONID);
    } catch (...) {
        wlog("the earlier notification wasn't removed");
    }
    gui::Notifications::AddNotificationWithID<chkUpdatesTira>(NOTIFICATIONID);
}

chkUpdatesTira::chkUpdatesTira(gui::Session& session)
    : Screen(session, "chkUpdatesTira", skins::chkUpdatesTira.choose()), lista(newsEntries(state().textoch)),
      actions(*this, {"DirectionActions", "MenuActions", "OkCancelActions"},
              {{"left", [this] { klef(); }},
               {"right", [this] { krig(); }},
               {"up", [this] { krig(); }},
               {"down", [this] { klef(); }},
               {"menu", [this] { cerrar(); }},
               {"ok", [this] { showCurrentEntry(); }},
               {"cancel", [this] { cerrarfin(); }}},
              -2) {
    setTitle("New Talvoro updates found!!");
    // The header takes index 0, by which `verfeeds` knows it. It also keeps `lista` from ever
    // being empty, so the modulo steps can't divide by zero.
    lista.insert(lista.begin(), _("New Talvoro updates found!!") + " / " + _("Press [OK] to go download manager"));
    onLayoutFinish.emplace_back([this] { inicia(); });
}

std::unique_ptr<gui::Screen> chkUpdatesTira::createSummary() {
    return std::make_unique<chkUpdatesTiraSummary>(session, *this);
}

void chkUpdatesTira::inicia() {
    ico_descarga.show();
    ico_mrv.hide();
    blinkea();
    verfeeds();
}

void chkUpdatesTira::verfeeds() {
    const bool isHeader = afeed == 0;
    const Headline headline = readEntry(lista.at(afeed));
    if (isHeader)
        rinfo.setText(_("Downloads"));
    else if (headline.category)
        rinfo.setText(*headline.category);
    content.setText(headline.text);
    UpdatesTXT.setText(headline.text);
    timerRoll.startLongTimer(isHeader ? 8s : headline.dwell());
}

void chkUpdatesTira::timerfeeds() {
    afeed = (afeed + 1) % lista.size();
    // Only an automatic return to the header counts. With three entries the rotation runs 0, 1, 2,
    // 0, 1, 2, 0, and the second return starts the 3 s delay, which ends within the header's 8 s.
    // The count isn't reset: after a key has stopped the delay, the next wrap starts it again.
    if (afeed == 0 && ++contavuelta >= 2)
        timerClose.startLongTimer(3s);
    verfeeds();
}

void chkUpdatesTira::finblink() {
    timerBlink.stop();
    ico_descarga.hide();
    ico_mrv.show();
}

void chkUpdatesTira::klef() {
    // The size is added before the 1 is taken off because the index is unsigned: from 0 with 4
    // entries, (0 + 4 - 1) % 4 gives 3.
    stepTo((afeed + lista.size() - 1) % lista.size());
}

void chkUpdatesTira::krig() {
    stepTo((afeed + 1) % lista.size());
}

void chkUpdatesTira::stepTo(std::size_t entry) {
    timerClose.stop();
    finblink();
    afeed = entry;
    verfeeds();
}

void chkUpdatesTira::showCurrentEntry() {
    // With both timers stopped, the ticker neither rolls on nor closes itself beneath the
    // catalogue.
    timerClose.stop();
    timerRoll.stop();
    finblink();
    session.openWithCallback<descargasMRV>([this](bool /*respuesta*/) { cbnada(); });
}

void chkUpdatesTira::cbnada() {
    close();
}

void chkUpdatesTira::cerrar() {
    timerBlink.stop();
    timerRoll.stop();
    timerClose.stop();
    close();
}

void chkUpdatesTira::cerrartimer() {
    retardaabrir(1h);
    cerrar();
}

void chkUpdatesTira::cerrarfin() {
    timerClose.stop();
    if (state().morvoupdates.value == "1") {
        // The GUI keeps a closed screen until the one above it has answered.
        ask(
            session, _("Want to remember this notice later?\nIf you choose No notification will be deleted."),
            [this](bool resp) { cbcerrar(resp); }, 6);
    }
    cerrar();
}

void chkUpdatesTira::cbcerrar(bool resp) {
    if (resp) {
        retardaabrir(2h);
    } else {
        finblink();
        armNextCheck();
        guardatxt();
        // The user hasn't been to the catalogue yet, so the indicator comes back on.
        func_updates(true);
    }
    cerrar();
}

chkUpdatesTiraSummary::chkUpdatesTiraSummary(gui::Session& session, const gui::Screen& parent)
    : ScreenSummary(session, parent) {
    skinName = "SimpleSummary";
}

} // namespace descargas
