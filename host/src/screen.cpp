/*
 * Implements the screens' common part: the layout, created with its skin text, and the lookup of
 * widgets by name.
 */
#include "host.h"
#include "look.h"

namespace gui {

Screen::Screen(Session& session, std::string name, std::string skin)
    : session(session), skinName(std::move(name)), arrangement(std::make_unique<Layout>()) {
    arrangement->skin = std::move(skin);
}

// Defined here because destroying the layout needs its complete type.
Screen::~Screen() = default;

// Null if no child has the name.
Widget* Screen::find(std::string_view name) const {
    for (const auto& [childName, child] : children) {
        if (childName == name)
            return child.get();
    }
    return nullptr;
}

ScreenSummary::ScreenSummary(Session& session, const Screen& parent) : Screen(session, "SimpleSummary", {}) {
    setTitle(parent.getTitle());
}

std::string zelUpdates::text() const {
    return waiting ? _("New downloads are waiting") : "";
}

} // namespace gui
