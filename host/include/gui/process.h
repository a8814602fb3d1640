#pragma once

#include "gui/timer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

/// Commands that run in the background and report on the main loop. Destroying one of these objects stops its command,
/// and it never calls back after that. A callback may start the next command.
namespace gui {

/// Runs one program at a time.
class eConsoleAppContainer {
public:
    /// `dataAvail` gets standard output and error as raw bytes, cut anywhere. `appClosed` follows with the exit status
    /// as soon as the program itself has ended, whatever it left running in the background.
    eConsoleAppContainer(std::function<void(std::string_view)> dataAvail, std::function<void(int)> appClosed);
    ~eConsoleAppContainer();
    eConsoleAppContainer(const eConsoleAppContainer&) = delete;
    eConsoleAppContainer& operator=(const eConsoleAppContainer&) = delete;

    /// Which of the program's streams `dataAvail` gets. With `Errors` alone, its standard output is dropped.
    enum class Streams { OutputAndErrors, Errors };

    /// Starts a program, without a shell. Non-zero when it can't start or another still runs; nothing is reported then.
    [[nodiscard]] int execute(const std::vector<std::string>& arguments, Streams streams = Streams::OutputAndErrors);
    /// Stops the program with everything it started. Nothing more is reported of it.
    void kill();
    bool running() const;

private:
    struct Job;

    std::function<void(std::string_view)> onData;
    std::function<void(int)> onClosed;
    std::shared_ptr<Job> job;
};

namespace commands {

/// Runs one shell command at a time and hands over its whole output.
class Console {
public:
    using Finished = std::function<void(const std::string& result, int retval)>;

    Console();

    /// `callback` runs exactly once, later, also when the command can't start. A command still running is dropped.
    void ePopen(const std::string& command, Finished callback);
    void kill();

private:
    void report(int status);

    std::string output;
    Finished finished;
    eConsoleAppContainer container;
    eTimer failedStart;
};

} // namespace commands

/// The package manager. Each command ends with exactly one event.
class OpkgComponent {
public:
    enum Command { CMD_UPDATE, CMD_INSTALL };
    enum Event { EVENT_DONE, EVENT_ERROR };

    void addCallback(std::function<void(Event)> callback) { callbacks.push_back(std::move(callback)); }
    /// For `CMD_INSTALL`, `args["package"]` is shell text that follows "opkg install": the caller quotes it.
    void startCmd(Command command, const std::map<std::string, std::string>& args = {});
    /// Stops the running command without an event.
    void stop() { console.kill(); }
    /// Ends a stopped command: sends `EVENT_DONE`, at once.
    void cmdFinished(int retval);

private:
    void send(Event event);

    std::vector<std::function<void(Event)>> callbacks;
    commands::Console console;
};

class Network {
public:
    /// Restarts the network; `callback` learns whether that worked. The restart is the GUI's own, and runs to its end
    /// even when this object is destroyed: only the callback is dropped then.
    void restartNetwork(std::function<void(bool)> callback);

private:
    std::shared_ptr<std::function<void(bool)>> listener;
};

} // namespace gui
