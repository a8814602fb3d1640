#pragma once

#include "gui/timer.h"

#include <string>
#include <vector>

namespace gui {

class Screen;

/// What a screen does for one action. A helpable map lists the action with `help` in the screen's `helpList`.
struct Action {
    std::string name;
    Callback handler;
    std::string help{};
};

/// One line of a screen's help: the remote key ("ok", "red", "0" …) and what it does.
struct HelpEntry {
    std::string key;
    std::string text;
};

/// Binds actions of a screen; keep it as a member of that screen. A context names the remote's keys as actions:
///
///     OkCancelActions         ok, cancel (EXIT)
///     SetupActions            ok, cancel (EXIT), save (GREEN), left, right, 0 to 9
///     WizardActions           ok, back (EXIT), up, down, left, right
///     DirectionActions        up, down, left, right
///     ColorActions            red, green, yellow, blue
///     NumberActions           0 to 9
///     MenuActions             menu
///     EPGSelectActions        info
///     InfobarTeletextActions  startTeletext (TEXT)
///
/// The map with the lowest priority number is asked first; among equals, the one bound first. A key that no map takes
/// goes to the screen's visible list.
class ActionMap {
public:
    ActionMap(Screen& screen, std::vector<std::string> contexts, std::vector<Action> actions, int priority = 0);
    ActionMap(const ActionMap&) = delete;
    ActionMap& operator=(const ActionMap&) = delete;

    /// The handler bound to a remote key; empty when this map doesn't take the key.
    Callback handlerFor(std::string_view key) const;
    int priority() const { return rank; }

private:
    std::vector<std::string> boundContexts;
    std::vector<Action> boundActions;
    int rank;
};

/// An action map over one context that also enters its actions into the screen's `helpList`.
class HelpableActionMap : public ActionMap {
public:
    HelpableActionMap(Screen& screen, const std::string& context, const std::vector<Action>& actions, int priority = 0);
};

} // namespace gui
