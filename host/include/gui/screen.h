#pragma once

#include "gui/keys.h"
#include "gui/widgets.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gui {

class Session;
struct Layout;

/// A window: widgets, the skin that places them, and key maps. Only a `Session` makes and destroys screens.
///
/// After the constructor the session applies the skin and runs `onLayoutFinish`. `onShow` runs each time the screen
/// comes to the front, once the handler that brought it there has returned.
class Screen {
public:
    /// `name` is the screen's `skinName`; `skin` is the XML text of one `screen` element.
    Screen(Session& session, std::string name, std::string skin);
    virtual ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    /// Holds over the skin's title, which is looked up in the GUI's own catalogue.
    void setTitle(std::string text) { title = std::move(text); }
    const std::string& getTitle() const { return title; }

    /// Takes the screen off the picture; closing twice is harmless. It is destroyed after the running handler has
    /// returned and every screen above it has given its answer. Until then its timers still run unless stopped.
    void close() { closed = true; }
    bool isClosed() const { return closed; }

    /// The widget of that name, or null.
    Widget* find(std::string_view name) const;
    const std::vector<std::pair<std::string, std::unique_ptr<Widget>>>& widgets() const { return children; }

    /// The screen that the front panel shows while this one is in front, if any.
    virtual std::unique_ptr<Screen> createSummary() { return nullptr; }

    /// The GUI's own record of the applied skin and the bound keys.
    Layout& layout() const { return *arrangement; }

    Session& session;
    std::string skinName;
    std::vector<Callback> onLayoutFinish;
    std::vector<Callback> onShow;
    std::vector<HelpEntry> helpList;

protected:
    /// Creates a widget that lives as long as the screen, under the name that the skin knows it by.
    template <class W, class... Arguments>
    W& add(std::string name, Arguments&&... arguments) {
        auto widget = std::make_unique<W>(std::forward<Arguments>(arguments)...);
        W& added = *widget;
        children.emplace_back(std::move(name), std::move(widget));
        return added;
    }

private:
    std::vector<std::pair<std::string, std::unique_ptr<Widget>>> children;
    std::unique_ptr<Layout> arrangement;
    std::string title;
    bool closed = false;
};

/// A screen that closes with an answer for its opener. The first `close` decides the answer.
template <class Answer>
class Dialog : public Screen {
public:
    using Screen::Screen;

    void close(Answer value) {
        if (!isClosed())
            given = std::move(value);
        Screen::close();
    }
    const Answer& answer() const { return given; }

private:
    Answer given{};
};

/// A front-panel screen. With the `skinName` "SimpleSummary" it shows its parent's title.
class ScreenSummary : public Screen {
public:
    ScreenSummary(Session& session, const Screen& parent);
};

/// Something that skins can show on any screen, as the source "session.NAME".
class Source {
public:
    virtual ~Source() = default;
    virtual std::string text() const = 0;
};

/// The stack of open screens. The top one gets the keys.
class Session {
public:
    virtual ~Session() = default;

    /// Opens `S(session, arguments...)`. An exception from its constructor or its layout reaches the caller, and
    /// nothing opens. The reference is good until the running handler returns.
    template <class S, class... Arguments>
    S& open(Arguments&&... arguments) {
        return static_cast<S&>(
            push([&] { return std::make_unique<S>(*this, std::forward<Arguments>(arguments)...); }, {}));
    }

    /// As `open`. When the screen has closed, `callback` runs once: with the answer of a `Dialog`, else with nothing.
    template <class S, class F, class... Arguments>
    S& openWithCallback(F callback, Arguments&&... arguments) {
        const auto reply = [callback = std::move(callback)](Screen& closed) -> Callback {
            if constexpr (requires(S & dialog) { dialog.answer(); })
                return [callback, answer = static_cast<S&>(closed).answer()] { callback(answer); };
            else
                return callback;
        };
        return static_cast<S&>(
            push([&] { return std::make_unique<S>(*this, std::forward<Arguments>(arguments)...); }, reply));
    }

    /// The global sources, by name.
    std::map<std::string, std::shared_ptr<Source>> screen;

protected:
    /// Turns a closed screen into the call that answers its opener, so that the screen can go first.
    using Reply = std::function<Callback(Screen&)>;

    virtual Screen& push(const std::function<std::unique_ptr<Screen>()>& build, Reply reply) = 0;
};

/// Screens that wait until the user is back at the home menu, and then open over it.
namespace Notifications {

void AddNotificationWithID(std::string id, std::function<void(Session&)> open);

template <class S>
void AddNotificationWithID(std::string id) {
    AddNotificationWithID(std::move(id), [](Session& session) { session.open<S>(); });
}

/// Drops the notification of that id if it is waiting, and closes its screen if that is open.
void RemovePopup(const std::string& id);

} // namespace Notifications

/// The image's updates indicator: a mark on the home menu while catalogue news are waiting.
class zelUpdates : public Source {
public:
    explicit zelUpdates(Session& /*session*/) {}
    std::string text() const override;

    bool waiting = false;
};

} // namespace gui
