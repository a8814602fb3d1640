/*
 * Holds the plugin's settings and runtime data in one object that is built on first use, and
 * derives the server address and the translated texts from it.
 */
#include "state.h"

#include "gui/system.h"
#include "uncalled.h"

namespace descargas {
namespace {

constexpr const char* domain = "descargasMRV";

/// Its choices are shown by the GUI's settings screens, so their texts come from the GUI's catalogue.
gui::ConfigSelection newsSetting() {
    common::useGuiLanguage();
    return {"1",
            {{"0", common::translate("No")},
             {"1", common::translate("Yes, show updates icon and notificacion window")},
             {"2", common::translate("Yes, but only show updates icon")}}};
}

} // namespace

State::State()
    : morvoupdates(gui::config::declare("config.misc.morvoupdates", newsSetting())),
      talvoroupdatesinfo(gui::config::declare("config.misc.talvoroupdatesinfo", gui::ConfigYesNo(true))),
      server(gui::config::declare("config.misc.talvoro_server", gui::ConfigText("http://localhost"))),
      user(gui::config::declare("config.misc.talvoro_user", gui::ConfigText("kwe7735k"))),
      lenguaje(gui::getLanguage().starts_with("es") ? "es" : "en") {
    // Unlike `lenguaje`, this keeps languages the server isn't asked for: "de_DE" gives "de" here
    // and "en" there.
    glenguaje = gui::getLanguage().substr(0, 2);
    common::bindDomain(
        domain, gui::resolveFilename(gui::SCOPE_PLUGINS, "Extensions/morvoMenu/mrvPlugins/descargasMRV/locale/"));
}

State& state() {
    // The constructor must not call `_` or `state`, as that would enter this initialisation again
    // while it runs. `newsSetting` therefore translates through `common`.
    static State instance;
    return instance;
}

std::string URLXML() {
    const std::string& address = state().server.value;
    return address.substr(0, address.find_last_not_of('/') + 1) + "/DescargasFirm/Talvoro/";
}

std::string _(const std::string& txt) {
    // Called for its side effect: the first call binds the translation domain used below.
    state();
    return common::translate(domain, txt);
}

} // namespace descargas
