// Stand-ins for the packages that the plugins hand over to. They belong to others, and do nothing here but say so.

#include "common/files.h"
#include "host/src/host.h"
#include "skins.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace gui {
namespace {

// Something that a plugin may look up by module and name. The title also settles the kind:
// findScreen passes over offers without one and findFunction those with one, so an offer is found
// by just one of them.
struct Offer {
    std::string_view module;
    std::string_view name;
    const char* title; ///< Null for a function.
};

// N_ only marks a title for translation; StandIn translates it when the screen is made. The size
// has to follow the number of entries, as a larger one would add empty offers without complaint.
constexpr std::array<Offer, 8> offers{{
    {"Screens.PluginBrowser", "PluginDownloadBrowser", N_("Plugin browser")},
    {"Screens.FlashManager", "FlashManager", N_("Online flash")},
    {"Plugins.SystemPlugins.SoftwareManager.plugin", "PluginManager", N_("Plugin manager")},
    {"Plugins.SystemPlugins.SoftwareManager.Flash_online", "FlashOnline", N_("Online flash")},
    {"Plugins.SystemPlugins.DeviceManager.HddSetup", "HddSetup", N_("Hard disk set-up")},
    {"Plugins.Extensions.TalvoroPlug.plugin", "TalvoroPlug", N_("Extra plugins")},
    {"Plugins.Extensions.zelDormix.plugin", "UpdateSkin", nullptr},
    {"Plugins.Extensions.morvoMenu.mrvPlugins.mhw2Timer.seletequiv", "updateMhw2", nullptr},
}};

/// Null unless the module's file is in the image.
const Offer* installed(const std::string& module, const std::string& name) {
    // The module's dots become folders: "Screens.FlashManager" is looked for as
    // /usr/lib/enigma2/python/Screens/FlashManager.pyc.
    std::string file = module;
    std::replace(file.begin(), file.end(), '.', '/');
    const auto* const offer = std::find_if(
        offers.begin(), offers.end(), [&](const Offer& each) { return each.module == module && each.name == name; });
    // Being in the table isn't enough. The file is checked at each look-up, so the answer changes
    // when a package comes or goes.
    return offer != offers.end() && common::fileExists("/usr/lib/enigma2/python/" + file + ".pyc") ? offer : nullptr;
}

class StandIn : public Screen {
public:
    // The offer must have a title, which findScreen has checked before it makes an opener.
    StandIn(Session& session, const Offer& offer, const std::string& argument)
        : Screen(session, std::string(offer.name), skins::StandIn) {
        setTitle(_(offer.title));
        std::string text = _("This screen belongs to another package of the receiver. The demo receiver only shows "
                             "that it was opened.");
        if (!argument.empty())
            text += "\n\n" + _("It was handed:") + " " + argument;
        add<Label>("text", text);
        add<Label>("hint", _("Press OK or EXIT to close."));
    }

private:
    ActionMap actions{*this, {"OkCancelActions"}, {{"ok", [this] { close(); }}, {"cancel", [this] { close(); }}}};
};

} // namespace

ExternalScreen findScreen(const std::string& module, const std::string& name) {
    const Offer* const offer = installed(module, name);
    if (!offer || !offer->title)
        return {};
    // The opener may be kept and called later: offer points into the constant table, which lasts
    // as long as the program. The file isn't checked again at that point.
    return [offer](Session& session, const std::string& argument, Callback closed) {
        // A callback is passed on only when there is one to run after the screen closes.
        if (closed)
            session.openWithCallback<StandIn>(std::move(closed), *offer, argument);
        else
            session.open<StandIn>(*offer, argument);
    };
}

Callback findFunction(const std::string& module, const std::string& name) {
    const Offer* const offer = installed(module, name);
    if (!offer || offer->title)
        return {};
    // The name is copied, since the callback can outlive the caller's string.
    return [name] { std::fprintf(stderr, "%s was called; it belongs to another package\n", name.c_str()); };
}

} // namespace gui
