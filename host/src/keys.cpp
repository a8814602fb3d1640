/*
 * Turns the remote's keys into handlers in two steps: a context maps a key to an action's name,
 * and an ActionMap maps that name to a handler. Each map enters itself in its screen's layout when
 * built. The layout keeps a bare pointer, so a map must stay at its address while the screen is in
 * use.
 */
#include "common/text.h"
#include "look.h"
#include "remote.h"

namespace gui {
namespace {

/// The action that a key is in a context; empty when it is none there.
std::string actionOf(const std::string& context, std::string_view key) {
    // A word is a key that is the action of the same name, or KEY=ACTION.
    static const std::map<std::string, std::string> keymap{
        {"OkCancelActions", "ok exit=cancel"},
        {"SetupActions", "ok exit=cancel green=save left right 0 1 2 3 4 5 6 7 8 9"},
        {"WizardActions", "ok exit=back up down left right"},
        {"DirectionActions", "up down left right"},
        {"ColorActions", "red green yellow blue"},
        {"NumberActions", "0 1 2 3 4 5 6 7 8 9"},
        {"MenuActions", "menu"},
        {"EPGSelectActions", "info"},
        {"InfobarTeletextActions", "text=startTeletext"}};

    const auto bindings = keymap.find(context);
    if (bindings == keymap.end())
        return {};
    for (const std::string& binding : common::splitWords(bindings->second)) {
        // "exit=cancel" splits into a key and its action. A plain "ok" gives a single part, which
        // is both front and back.
        const auto sides = common::split(binding, "=");
        if (sides.front() == key)
            return sides.back();
    }
    return {};
}

} // namespace

ActionMap::ActionMap(Screen& screen, std::vector<std::string> contexts, std::vector<Action> actions, int priority)
    : boundContexts(std::move(contexts)), boundActions(std::move(actions)), rank(priority) {
    auto& maps = screen.layout().actionMaps;
    // Keeps the maps in ascending order of priority. Equal ones stay in the order they were built:
    // a 1 added to 0, 1, 2 goes just before the 2.
    maps.insert(std::find_if(maps.begin(), maps.end(), [&](const ActionMap* map) { return map->priority() > rank; }),
                this);
}

// Contexts are tried in their given order and the first match wins; an empty Callback means that
// the key isn't bound.
Callback ActionMap::handlerFor(std::string_view key) const {
    for (const std::string& context : boundContexts) {
        const std::string name = actionOf(context, key);
        for (const Action& action : boundActions) {
            if (action.name == name)
                return action.handler;
        }
    }
    return {};
}

HelpableActionMap::HelpableActionMap(Screen& screen, const std::string& context, const std::vector<Action>& actions,
                                     int priority)
    : ActionMap(screen, {context}, actions, priority) {
    for (const Action& action : actions) {
        // An action that several keys trigger gets a help entry for each of them.
        for (const std::string_view key : remoteKeys) {
            if (actionOf(context, key) == action.name)
                screen.helpList.push_back({std::string(key), action.help});
        }
    }
}

} // namespace gui
