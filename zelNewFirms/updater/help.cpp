#include "updater/help.h"

#include "common/files.h"
#include "common/text.h"
#include "skins.h"
#include "system/state.h"

namespace newfirms {
namespace {

constexpr const char* instructionsMark = "[#prt#]";

/// The help files are in ISO 8859-1. Without any, the instructions stand alone.
std::string helpText() {
    for (const std::string& language : std::initializer_list<std::string>{state().glenguaje, "en", "es"}) {
        if (const auto text = common::readFile(pluginFile("info_" + language + ".info")))
            return common::fromLatin1(*text);
    }
    return instructionsMark;
}

} // namespace

zelNewFirmsAyuda::zelNewFirmsAyuda(gui::Session& session, std::string textoinfo)
    : Screen(session, "zelNewFirmsAyuda",
             skinWithPictures(skins::zelNewFirmsAyuda, _("Talvoro updates wizard") + " - " + _("Help"))),
      infobox(std::move(textoinfo)) {
    onLayoutFinish.emplace_back([this] { actualiza(); });
}

std::vector<gui::Action> zelNewFirmsAyuda::keys() {
    std::vector<gui::Action> actions;
    for (const char* name : {"red", "green", "yellow", "blue", "ok", "save", "cancel"})
        actions.push_back({name, [this] { salir(); }});
    for (const char* name : {"up", "left"})
        actions.push_back({name, [this] { key_up(); }});
    for (const char* name : {"down", "right"})
        actions.push_back({name, [this] { key_down(); }});
    return actions;
}

void zelNewFirmsAyuda::actualiza() {
    const std::string instructions =
        infobox.empty() ? '(' + _("Follow the manufacturer's instructions for your receiver") + ')' : ": " + infobox;
    const std::string text = common::replaceAll(helpText(), instructionsMark, instructions);
    ayuda.setText(common::replaceAll(text, "/media/hdd", "/media/hdd | /media/mmcblk0p1"));
}

} // namespace newfirms
