/*
 * Runs timers and watches child processes on a clock that is either real or moved by hand.
 * fireDueTimer() runs one due timer; in between, advance() moves the simulated clock or sleep()
 * waits in real time, and both then service the children. A timer's callback runs under guard(),
 * which reports exceptions instead of passing them on, and afterHandler follows it.
 */
#include "loop.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <poll.h>

namespace gui {

using namespace std::chrono_literals;
using std::chrono::duration_cast;

Loop& Loop::instance() {
    // Never destroyed, so timers that end during the program's exit can still cancel themselves.
    static Loop* const loop = new Loop;
    return *loop;
}

// SIGCHLD stays blocked except inside ppoll, so a child's end wakes the loop and can't slip in just before it sleeps.
Loop::Loop() {
    struct sigaction wake {};
    // The handler does nothing but must exist: a signal ignored by default wouldn't interrupt
    // ppoll.
    wake.sa_handler = [](int) {};
    sigaction(SIGCHLD, &wake, nullptr);
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnded, nullptr);
}

Loop::Time Loop::now() const {
    return realStart ? std::chrono::steady_clock::now() - *realStart : simulated;
}

std::time_t Loop::date() const {
    return dateAtZero + duration_cast<std::chrono::seconds>(now()).count();
}

void Loop::setDate(std::time_t date) {
    // Shifts only the date, not now(), so running timers keep their delays.
    dateAtZero += date - this->date();
}

void Loop::useRealTime() {
    // Sets the start back by the time simulated so far, so now() goes on from the same value:
    // after 5 simulated seconds it continues at 5.
    realStart = std::chrono::steady_clock::now() - simulated;
}

void Loop::schedule(const Callback& callback, Time delay) {
    // The callback's address is the key, so starting a timer again replaces its earlier start.
    timers.insert_or_assign(&callback, Due{now() + delay, ++started});
}

bool Loop::guard(const Callback& handler) const {
    std::string problem = "unknown exception";
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        problem = error.what();
    } catch (...) {
    }
    std::fprintf(stderr, "Unexpected error: %s\n", problem.c_str());
    if (onError)
        onError(problem);
    return false;
}

void Loop::dispatch(const Callback& handler) {
    active = true;
    guard(handler);
    if (afterHandler)
        afterHandler();
}

std::map<const Callback*, Loop::Due>::iterator Loop::nextTimer() {
    return std::min_element(timers.begin(), timers.end(),
                            [](const auto& one, const auto& other) { return one.second < other.second; });
}

bool Loop::fireDueTimer() {
    const auto next = nextTimer();
    if (next == timers.end() || next->second.time > now())
        return false;
    const Callback callback = *next->first; // A copy, since the callback may destroy its timer.
    // Erased before the callback runs, since that may start the same timer again, and a later
    // erase would undo it.
    timers.erase(next);
    dispatch(callback);
    return true;
}

void Loop::advance(Time limit, bool waitForChildren) {
    if (const auto next = nextTimer(); next != timers.end())
        limit = std::min(limit, next->second.time);
    // An overdue timer must not turn the clock back.
    limit = std::max(limit, simulated);
    std::erase_if(children, [](const auto& child) { return child.expired(); });
    if (waitForChildren && !children.empty()) {
        const auto before = std::chrono::steady_clock::now();
        // Children run in real time, so the simulated clock moves no further than the wait took.
        // If the limit is 2 s ahead and a child writes after 30 ms, it moves by about 30 ms.
        pollChildren(-1, std::min<Time>(limit - simulated, 100ms));
        limit = std::min(limit, simulated + (std::chrono::steady_clock::now() - before));
    }
    simulated = limit;
    serviceChildren();
}

bool Loop::sleep(int fd, std::optional<Time> longest) {
    // An overdue timer makes the wait zero. With neither a timer nor `longest`, the wait has no
    // time limit.
    if (const auto next = nextTimer(); next != timers.end())
        longest = std::clamp(next->second.time - now(), Time{}, longest.value_or(Time::max()));
    const bool readable = pollChildren(fd, longest);
    serviceChildren();
    return readable;
}

bool Loop::pollChildren(int fd, std::optional<Time> longest) {
    // The caller's descriptor comes first, where the result is read; ppoll skips it when it is -1.
    std::vector<pollfd> fds{{.fd = fd, .events = POLLIN, .revents = 0}};
    for (const auto& watched : children) {
        if (const auto child = watched.lock())
            fds.push_back({.fd = child->fd(), .events = POLLIN, .revents = 0});
    }
    const Time wait = longest.value_or(Time{});
    const timespec timeout{.tv_sec = wait / 1s, .tv_nsec = (wait % 1s).count()};
    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    return ppoll(fds.data(), fds.size(), longest ? &timeout : nullptr, &nothingBlocked) > 0 && fds.front().revents != 0;
}

void Loop::serviceChildren() {
    std::erase_if(children, [](const auto& child) { return child.expired(); });
    // Goes through a copy, so the list may change while a child is serviced. The lock keeps that
    // child alive meanwhile.
    for (const auto& watched : std::vector(children)) {
        if (const auto child = watched.lock())
            child->service();
    }
}

std::chrono::milliseconds monotonicTime() {
    return duration_cast<std::chrono::milliseconds>(Loop::instance().now());
}

std::time_t wallTime() {
    return Loop::instance().date();
}

eTimer::eTimer(Callback callback) : callback(std::move(callback)) {}

eTimer::~eTimer() {
    // Without this the loop would keep the address of a destroyed callback.
    stop();
}

void eTimer::start(std::chrono::milliseconds delay) {
    Loop::instance().schedule(callback, delay);
}

void eTimer::stop() {
    Loop::instance().cancel(callback);
}

bool eTimer::isActive() const {
    return Loop::instance().scheduled(callback);
}

} // namespace gui
