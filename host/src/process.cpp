/*
 * Runs child processes and reports their output and exit through callbacks on the main loop. A
 * container shares its job with the loop, which calls service; Console gathers the output on top
 * of that and reports once at the end, and the package and network commands build on Console.
 */
#include "gui/process.h"

#include "common/process.h"
#include "loop.h"

#include <list>
#include <utility>

namespace gui {

/// The loop holds a job while it services it, so a job can outlive its container; `owner` is null from then on.
struct eConsoleAppContainer::Job : Loop::Watch {
    Job(eConsoleAppContainer& container, const std::vector<std::string>& arguments, Streams streams)
        : owner(&container),
          child(arguments, streams == Streams::Errors ? common::Streams::Errors : common::Streams::OutputAndErrors) {}

    int fd() const override { return child.outputFd(); }

    void service() override {
        // The status is taken before the output: read the other way round, output written just
        // before the exit could be missed.
        const std::optional<int> status = child.status();
        const std::string output = child.read();
        if (owner && !output.empty())
            Loop::instance().dispatch([report = owner->onData, &output] { report(output); });
        // Asked again, since the data handler may have killed or destroyed the container.
        if (owner && status) {
            // The handler is copied and the job dropped first, so the handler may start the next
            // command or destroy the container.
            const auto report = owner->onClosed;
            owner->kill();
            Loop::instance().dispatch([&] { report(*status); });
        }
    }

    eConsoleAppContainer* owner;
    common::Child child;
};

eConsoleAppContainer::eConsoleAppContainer(std::function<void(std::string_view)> dataAvail,
                                           std::function<void(int)> appClosed)
    : onData(std::move(dataAvail)), onClosed(std::move(appClosed)) {}

eConsoleAppContainer::~eConsoleAppContainer() {
    kill();
}

int eConsoleAppContainer::execute(const std::vector<std::string>& arguments, Streams streams) {
    if (running())
        return -1;
    Loop& loop = Loop::instance();
    auto started = std::make_shared<Job>(*this, arguments, streams);
    if (!started->child.started())
        return -1;
    job = std::move(started);
    loop.watch(job);
    return 0;
}

void eConsoleAppContainer::kill() {
    if (!job)
        return;
    // Cut off first, so that a service call still under way reports nothing more.
    job->owner = nullptr;
    job->child.kill();
    job.reset();
}

bool eConsoleAppContainer::running() const {
    return job != nullptr;
}

commands::Console::Console()
    : container([this](std::string_view bytes) { output += bytes; }, [this](int status) { report(status); }),
      failedStart([this] { report(-1); }) {}

void commands::Console::ePopen(const std::string& command, Finished callback) {
    kill();
    finished = std::move(callback);
    // A failed start is reported as -1 through a timer, so the callback doesn't run inside ePopen.
    if (container.execute(common::shellCommand(command)) != 0)
        failedStart.start({});
}

void commands::Console::kill() {
    container.kill();
    failedStart.stop();
    output.clear();
}

void commands::Console::report(int status) {
    // Both are moved out before the call, because the callback may start another command or
    // destroy this console.
    std::exchange(finished, {})(std::exchange(output, {}), status);
}

void OpkgComponent::startCmd(Command command, const std::map<std::string, std::string>& args) {
    console.ePopen(command == CMD_UPDATE ? "opkg update" : "opkg install " + args.at("package"),
                   [this](const std::string&, int status) { send(status == 0 ? EVENT_DONE : EVENT_ERROR); });
}

void OpkgComponent::cmdFinished(int /*retval*/) {
    stop();
    send(EVENT_DONE);
}

void OpkgComponent::send(Event event) {
    // Walks a copy, so a callback may change the list.
    for (const auto& callback : std::vector(callbacks))
        callback(event);
}

void Network::restartNetwork(std::function<void(bool)> callback) {
    static std::list<commands::Console> restarts;
    // Replacing the listener expires the weak pointer of an earlier restart, which then finishes
    // without a report.
    listener = std::make_shared<std::function<void(bool)>>(std::move(callback));
    const auto console = restarts.emplace(restarts.end());
    console->ePopen("/etc/init.d/networking restart",
                    [console, waiting = std::weak_ptr(listener)](const std::string&, int status) {
                        // Destroys the console that is reporting; this lambda lives on in the
                        // temporary made by report.
                        restarts.erase(console);
                        if (const auto report = waiting.lock())
                            (*report)(status == 0);
                    });
}

} // namespace gui
