#include "news/check.h"

#include "catalogue/client.h"
#include "common/files.h"
#include "news/query.h"
#include "state.h"

namespace descargas {
namespace {

using namespace std::chrono_literals;

/// The timer that this replaces may be the one whose callback is running.
void arm(std::unique_ptr<gui::eTimer>& timer, void (*callback)(), std::chrono::seconds delay) {
    timer = std::make_unique<gui::eTimer>(callback);
    timer->startLongTimer(delay);
}

/// Tries to bring the ticker up, and again in an hour if that fails.
void abreinfochk() {
    try {
        mostrarNotificacion();
    } catch (...) {
        wlog("the notification wasn't queued");
        retardaabrir(1h);
    }
}

/// Asks the server whether it has news that aren't acknowledged, and makes their date the pending one.
bool findNews() {
    const InfoUpdates titled = devupdates(true, true);
    state().actualizarTXT.reset();
    if (!titled.text)
        return false;
    const bool found = hayUpdates(titled.date);
    state().actualizarTXT = titled.date.value_or(currentNewsDate());
    return found;
}

} // namespace

void revisasiupdates() {
    if (state().morvoupdates.value == "0")
        return;
    const ServerWait action;
    if (!common::fileExists(boxInfoFile)) {
        armNextCheck(4h);
        wlog("no box information: the check is put off");
        return;
    }

    const bool found = findNews();
    if (found) {
        state().textoch = devupdates(true, false).text.value_or("");
        wlog("news found");
        if (state().morvoupdates.value == "1")
            retardaabrir(3min);
    } else {
        armNextCheck();
        wlog("no news");
    }
    func_updates(found);
}

void armNextCheck(std::chrono::seconds delay) {
    arm(state().TimerMirar, revisasiupdates, delay);
}

void retardaabrir(std::chrono::seconds tiempo) {
    arm(state().TimerGoUpdates, abreinfochk, tiempo);
    wlog("notification scheduled");
}

} // namespace descargas
