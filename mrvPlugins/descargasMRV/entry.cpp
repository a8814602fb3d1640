#include "suite/downloads.h"

#include "boxes.h"
#include "browser/descargas_mrv.h"
#include "common/text.h"
#include "common/unpacking.h"
#include "install/plan.h"
#include "news/check.h"
#include "news/window.h"
#include "state.h"
#include "uncalled.h"

void descargasMain(gui::Session& session) {
    session.open<descargas::descargasMRV>();
}

void openCategory(gui::Session& session, const std::string& categoria, const std::string& nombrecategoria) {
    session.open<descargas::descargasMRV>(categoria, nombrecategoria);
}

void autostart(int reason, gui::Session* session) {
    descargas::wlog("iniciado log (autostart)");
    descargas::State& state = descargas::state();
    if (reason != 0 || session == nullptr)
        return;
    state.session = session;
    session->screen["zelUpdates"] = std::make_shared<gui::zelUpdates>(*session);
    // What an install that was cut short has changed reads as before it again. Where the user has put something else
    // there since, that stays, and the user is told where the old file is kept; where its device is away, the user is
    // told which one holds files of it.
    const auto settled = common::Unpacking::settle(descargas::installJournal);
    const std::vector<std::string> away = settled && !settled->done ? settled->away : std::vector<std::string>();
    if (settled && (!settled->keptBeside.empty() || !away.empty())) {
        std::string text = descargas::_("An install was cut short at the last start, and what it changed is put back.");
        for (const std::string& old : settled->keptBeside)
            text += '\n' + common::replaceAll(descargas::_("A file put there since stays; the old one is kept as %s."),
                                              "%s", old);
        for (const std::string& device : away)
            text += '\n' + common::replaceAll(descargas::_("The device that was mounted at %s holds files that it "
                                                           "changed: they are put back when it is plugged in again."),
                                              "%s", device);
        descargas::tell(*session, text, gui::MessageBox::TYPE_INFO);
    }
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

void formateatextoEx(const std::string& extexto, std::string& result) {
    result = descargas::formateatextoEx(extexto);
}

void nunmes(const std::string& cmes, std::string& result) {
    result = descargas::nunmes(cmes);
}

void _commafy(const std::string& s, std::string& result) {
    result = descargas::_commafy(s);
}

void devvotosarchivos(const std::string& pcarpeta, const std::string& archivo, std::array<std::int64_t, 3>& result) {
    result = descargas::devvotosarchivos(pcarpeta, archivo);
}
