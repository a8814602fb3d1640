#include "system/state.h"

#include "common/text.h"
#include "common/translation.h"
#include "gui/system.h"

namespace newfirms {
namespace {

constexpr const char* domain = "zelNewFirms";

} // namespace

State::State()
    : backupfile("Talvorobackup_" + gui::getBoxType() + ".tar.gz"), glenguaje(gui::getLanguage().substr(0, 2)),
      skinDefault(gui::config::declare(skinDefaultKey, gui::ConfigYesNo(true))),
      firstrun(gui::config::declare("config.misc.firstrun", gui::ConfigBoolean(true))) {
    common::bindDomain(domain, pluginFile("locale/"));
}

State& state() {
    static State instance;
    return instance;
}

std::string _(const std::string& text) {
    state();
    return common::translate(domain, text);
}

std::string pluginFile(const std::string& name) {
    return gui::resolveFilename(gui::SCOPE_PLUGINS, "Extensions/zelNewFirms/" + name);
}

std::string skinWithPictures(const common::SkinPair& skins, const std::string& title) {
    return common::replaceAll(skins.choose(title), "imagenestmp/", pluginFile("img/"));
}

} // namespace newfirms
