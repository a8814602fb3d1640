#pragma once

#include "gui/timer.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gui {

/// The main loop: the clocks, the timers and the child processes. Its clock is simulated, and moves only in `advance`,
/// until `useRealTime` is called.
class Loop {
public:
    using Time = std::chrono::nanoseconds;

    /// A child process that the loop looks after for as long as its owner keeps it.
    struct Watch {
        virtual ~Watch() = default;
        virtual int fd() const = 0;
        /// Reports what the process has done since the last call.
        virtual void service() = 0;
    };

    /// Never destroyed, because timers in static storage leave it only as the process ends.
    static Loop& instance();

    Time now() const;
    std::time_t date() const;
    void setDate(std::time_t date);
    void useRealTime();

    void schedule(const Callback& callback, Time delay);
    void cancel(const Callback& callback) { timers.erase(&callback); }
    bool scheduled(const Callback& callback) const { return timers.contains(&callback); }
    void watch(const std::shared_ptr<Watch>& child) { children.push_back(child); }

    /// Runs a handler. An exception that leaves it is logged and goes to `onError`; the result is then false.
    bool guard(const Callback& handler) const;
    /// `guard`, followed by `afterHandler`.
    void dispatch(const Callback& handler);
    /// Whether anything was dispatched since the last call, so that the picture may have changed.
    bool takeActivity() { return std::exchange(active, false); }

    /// Runs the timer that is most overdue, if any.
    bool fireDueTimer();
    /// Simulated time: moves the clock towards `limit`, no further than the next timer. It jumps, unless a child runs
    /// and `waitForChildren` is set: then it moves as real time does, for a moment.
    void advance(Time limit, bool waitForChildren);
    /// Real time: sleeps until a timer is due, a child has news, `fd` can be read (the result) or `longest` has passed.
    bool sleep(int fd, std::optional<Time> longest);

    std::function<void(const std::string&)> onError;
    Callback afterHandler;

private:
    Loop();

    struct Due {
        Time time;
        std::uint64_t order;
        bool operator<(const Due& other) const { return std::pair(time, order) < std::pair(other.time, other.order); }
    };

    std::map<const Callback*, Due>::iterator nextTimer();
    bool pollChildren(int fd, std::optional<Time> longest);
    void serviceChildren();

    std::map<const Callback*, Due> timers;
    std::uint64_t started = 0;
    bool active = false;
    std::vector<std::weak_ptr<Watch>> children;
    Time simulated{};
    std::optional<std::chrono::steady_clock::time_point> realStart;
    std::time_t dateAtZero = std::time(nullptr);
};

} // namespace gui
