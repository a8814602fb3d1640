#pragma once

#include <chrono>
#include <ctime>
#include <functional>

namespace gui {

using Callback = std::function<void()>;

/// Time since the GUI started. Setting the clock doesn't move it, so every time-out is measured with this.
std::chrono::milliseconds monotonicTime();

/// The calendar clock in seconds since 1970. Receivers set it from the broadcast: it can jump either way.
std::time_t wallTime();

/// A single-shot timer on the main loop. It may be stopped, restarted or destroyed from its own callback, and once
/// destroyed it never calls back.
class eTimer {
public:
    explicit eTimer(Callback callback);
    ~eTimer();
    eTimer(const eTimer&) = delete;
    eTimer& operator=(const eTimer&) = delete;

    /// Starting a running timer sets its delay anew.
    void start(std::chrono::milliseconds delay);
    void startLongTimer(std::chrono::seconds delay) { start(delay); }
    void stop();
    bool isActive() const;

private:
    Callback callback;
};

} // namespace gui
