#include "suite/downloads.h"

#include "news/check.h"
#include "news/window.h"
#include "state.h"

void autostart(int reason, gui::Session* session) {
    descargas::wlog("iniciado log (autostart)");
    descargas::State& state = descargas::state();
    if (reason != 0 || session == nullptr)
        return;
    state.session = session;
    session->screen["zelUpdates"] = std::make_shared<gui::zelUpdates>(*session);
}

void netStart(int reason, gui::Session* session) {
    if (descargas::state().morvoupdates.value != "0" && reason == 0 && session != nullptr)
        descargas::revisasiupdates();
}

void openChkUpdates(gui::Session& session) {
    session.open<descargas::chkUpdates>();
}

void addUpdatesListener(const std::function<void(bool)>& listener) {
    descargas::state().updates_event.push_back(listener);
}
