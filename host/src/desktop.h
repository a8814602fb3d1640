#pragma once

#include "canvas.h"
#include "gui/screen.h"

#include <deque>
#include <optional>

namespace gui {

/// The GUI's one session. The first screen opened is the home menu.
class Desktop : public Session {
public:
    Desktop();
    ~Desktop() override;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    /// Throws when there is none.
    static Desktop& current();

    /// The screen that gets the keys; null when none is open.
    Screen* top() const;
    void press(std::string_view key);
    /// Draws the whole picture. True when something in it is moving.
    bool paint(const Canvas& canvas) const;
    /// What the front panel shows of the top screen; empty when that has no summary.
    std::string frontPanel() const;

    /// Runs `task` when the home menu is next on top, after those that are waiting already. With an `id` it is a
    /// notification: the screen it opens lies over the home menu.
    void whenHome(Callback task, std::string id = {});
    void removeNotification(const std::string& id);

    /// Set when a screen has asked the GUI to end: a `TryQuitMainloop::Code`.
    std::optional<int> quitCode;

private:
    struct Entry {
        std::unique_ptr<Screen> screen;
        Reply reply;
        std::uint64_t serial = 0;
        std::string notification{};
        bool showFailed = false;
    };
    struct Task {
        Callback run;
        std::string id;
    };

    Screen& push(const std::function<std::unique_ptr<Screen>()>& build, Reply reply) override;
    Entry* topEntry() const;

    /// After each handler: does the four below, one thing at a time, until none has anything left to do.
    void settle();
    bool destroyClosed();
    bool answerOpener();
    bool showTop();
    bool runHomeTask();

    std::vector<std::unique_ptr<Entry>> stack;
    std::deque<Task> homeTasks;
    std::unique_ptr<Screen> summary;
    std::uint64_t opened = 0;
    std::uint64_t inFront = 0;
};

} // namespace gui
