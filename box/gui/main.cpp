// The receiver's GUI: the box's main program. It is steered through box/protocol.h.

#include "box/gui/dump.h"
#include "box/inside.h"
#include "common/process.h"
#include "gui/dialogs.h"
#include "gui/system.h"
#include "host/src/desktop.h"
#include "host/src/host.h"
#include "host/src/loop.h"
#include "host/src/remote.h"
#include "suite/home.h"
#include "suite/services.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>

namespace box {
namespace {

using namespace std::chrono_literals;
using gui::Loop;

// Takes four bytes a pixel, so 1920x1080 maps 8,294,400 bytes. The mapping outlives the
// descriptor, which is closed here even on failure; a second call would therefore find nothing to
// map. MAP_SHARED lets another process that maps the same memory see what is drawn.
std::uint32_t* mapFrame(gui::Size size) {
    void* const pixels =
        mmap(nullptr, sizeof(std::uint32_t) * size.width * size.height, PROT_READ | PROT_WRITE, MAP_SHARED, frameFd, 0);
    close(frameFd);
    if (pixels == MAP_FAILED)
        throw std::runtime_error("there is no picture to draw into");
    return static_cast<std::uint32_t*>(pixels);
}

// A settings file that can't be written is only reported, and the boot goes on.
void endFirstRun() {
    const std::string key = "config.misc.firstrun";
    gui::config::find(key)->setValue("false");
    if (gui::config::isChanged(key) && !gui::config::save(key))
        std::fputs("The settings file can't be written.\n", stderr);
}

// Call `boot` first, then one of the two serving methods, which run until the desktop has a quit
// code or the channel ends, and last `exitStatus`. Building a Gui uses up `frameFd`, so a process
// can have only one.
class Gui {
public:
    explicit Gui(Channel& channel) : channel(channel) {}

    /// Loads the plugins, opens the home menu, and queues the start-up wizards and then the entry to open.
    void boot(const std::string& open) {
        // The plugin list has to be read before the descriptors are searched for wizards below.
        loop.dispatch([&] {
            gui::plugins::readPluginList(gui::resolveFilename(gui::SCOPE_PLUGINS));
            suite::start(desktop);
        });
        std::vector<gui::Wizard> wizards;
        for (const gui::PluginDescriptor& plugin : gui::pluginDescriptors()) {
            if (plugin.where == gui::PluginDescriptor::WHERE_WIZARD)
                wizards.push_back(std::get<gui::Wizard>(plugin.fnc));
        }
        // Lower numbers come first, and wizards of equal priority keep their order in the plugin
        // list.
        std::stable_sort(wizards.begin(), wizards.end(),
                         [](const auto& one, const auto& other) { return one.priority < other.priority; });
        loop.dispatch([&] {
            for (const gui::Wizard& wizard : wizards)
                desktop.whenHome([this, wizard] { wizard.open(desktop); });
            desktop.whenHome(endFirstRun);
            const std::map<std::string, std::string> entries{
                {"catalogue", suite::catalogueKey}, {"updater", "Talvoronewfirms"}, {"tuners", "USBmngr"}};
            // The name is looked up now, not when the queue gets there, so an unknown one throws
            // out of `boot`.
            if (!open.empty())
                desktop.whenHome([this, key = entries.at(open)] { suite::openEntry(desktop, key); });
        });
    }

    /// Answers requests, on the simulated clock.
    void serve() {
        // The first, empty reply tells the other side that the boot is over. A request that makes
        // the desktop quit ends the loop before its reply is sent.
        for (Message reply = Message::object(); !desktop.quitCode;) {
            channel.send(reply);
            const auto request = channel.receive();
            if (!request)
                return;
            // A request that fails is answered with its error and serving goes on, whereas an
            // exception from the channel itself ends the program.
            try {
                reply = carryOut(*request);
            } catch (const std::exception& error) {
                reply = {{"error", error.what()}};
            }
        }
    }

    /// Takes keys, and draws whenever something has happened and the last picture has been shown.
    void serveInRealTime() {
        loop.useRealTime();
        channel.send(Message::object());
        bool moving = false;
        bool mayDraw = true;
        bool nextStepDue = false;
        while (!desktop.quitCode) {
            // While `mayDraw` is false, `takeActivity` isn't called, so whatever happens in the
            // meantime stays noted until the last picture has been shown.
            if (mayDraw && (loop.takeActivity() || nextStepDue)) {
                moving = desktop.paint(canvas);
                channel.send(Message::object());
                mayDraw = false;
            }
            // A moving picture gets its next step after 25 ms at the latest, which is at most
            // about 40 steps a second when no timer wakes the loop sooner.
            const auto longest = moving ? std::optional<Loop::Time>(25ms) : std::nullopt;
            const bool asked = channel.hasMessage() || loop.sleep(controlFd, longest);
            // A message puts the step off: the next round sleeps again before a step falls due.
            nextStepDue = moving && !asked;
            if (asked) {
                const auto request = channel.receive();
                if (!request)
                    return;
                // Requests get no replies of their own here. Whatever isn't `shown` is taken as a
                // key, named by `text`.
                if ((*request)["do"] == "shown")
                    mayDraw = true;
                else
                    desktop.press((*request)["text"].get<std::string>());
            } else {
                loop.fireDueTimer();
            }
        }
    }

    // Without a quit code the channel has ended, which counts as success. Every quit code but
    // Reboot gives the restart status.
    int exitStatus() const {
        if (!desktop.quitCode)
            return 0;
        return desktop.quitCode == gui::TryQuitMainloop::Reboot ? rebootStatus : restartStatus;
    }

private:
    Message carryOut(const Message& request) {
        const std::string verb = request["do"];
        const std::string text = request.value("text", "");
        const std::chrono::duration<double> seconds(request.value("seconds", 0.0));
        if (verb == "dump")
            return {{"dump", dump(*desktop.top())}, {"frontPanel", desktop.frontPanel()}};
        if (verb == "sh") {
            const common::RunResult result = common::runShell(text);
            return {{"status", result.status}, {"output", result.output}};
        }
        // `wait` and `skip` differ only in whether time waits for child processes; their condition
        // is never met, so they use up the whole span unless the desktop quits.
        if (verb == "key")
            press(text);
        else if (verb == "type")
            type(text);
        else if (verb == "wait" || verb == "skip")
            pass(std::chrono::round<Loop::Time>(seconds), verb == "wait", [] { return false; });
        else if (verb == "until")
            until(text);
        else if (verb == "date")
            loop.setDate(request["date"]);
        else if (verb == "draw")
            desktop.paint(canvas);
        else
            throw std::runtime_error("unknown request " + verb);
        return Message::object();
    }

    void press(const std::string& key) {
        if (!gui::isRemoteKey(key))
            throw std::runtime_error("the remote has no key \"" + key + "\"");
        desktop.press(key);
    }

    // Presses no keys: the keyboard is closed with the whole text as its result.
    void type(const std::string& text) {
        auto* const keyboard = dynamic_cast<suite::mrvVirtualKeyboard*>(desktop.top());
        if (!keyboard)
            throw std::runtime_error("the on-screen keyboard isn't open");
        loop.dispatch([&] { keyboard->close(text); });
    }

    /// Lets box time pass until `done` says so, which is the result, or `span` is over.
    bool pass(Loop::Time span, bool waitForChildren, const std::function<bool()>& done) {
        // Due timers fire one at a time, with `done` asked before each. Since they come before the
        // check of the end, a span of zero still fires all that is due, and so does the very
        // moment of the end.
        const Loop::Time end = loop.now() + span;
        while (!desktop.quitCode && !done()) {
            if (loop.fireDueTimer())
                continue;
            if (loop.now() >= end)
                return false;
            loop.advance(end, waitForChildren);
        }
        // A desktop that quits also leads here, so `until` doesn't complain of a missing text
        // then.
        return true;
    }

    // Two clocks limit the search: 60 seconds of real time, checked whenever the text isn't found,
    // and 24 hours of box time, kept by `pass`. Either limit throws, which `serve` turns into an
    // error reply.
    void until(const std::string& text) {
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        const auto shown = [&] {
            if (shows(dump(*desktop.top()), text))
                return true;
            if (std::chrono::steady_clock::now() > giveUp)
                throw std::runtime_error("\"" + text + "\" didn't show within 60 seconds");
            return false;
        };
        if (!pass(24h, true, shown))
            throw std::runtime_error("\"" + text + "\" didn't show within a day of box time");
    }

    Channel& channel;
    Loop& loop = Loop::instance();
    gui::Desktop desktop;
    // Takes its size from the desktop, so `gui::initialise` must have run before a Gui is built.
    gui::Canvas canvas{mapFrame(gui::getDesktop()), gui::getDesktop()};
};

int runGui() {
    // Programs started from here must not inherit the channel; one that lived on would keep it
    // open after the GUI has ended.
    fcntl(controlFd, F_SETFD, FD_CLOEXEC);
    // Each line goes out as it is finished, even into a pipe. `_exit` in the handler below flushes
    // nothing, so buffered lines would be lost.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGUSR1, [](int) { _exit(rebootStatus); });
    // Writing to a pipe whose reader has gone then fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    Channel channel(controlFd);
    // The first message carries the options. If the channel ends before it, `value` throws and
    // `main` reports the failure.
    const Message options = channel.receive().value();
    gui::initialise({options["width"], options["height"]}, options["settings"]);
    if (options.contains("date"))
        Loop::instance().setDate(options["date"]);
    Gui gui(channel);
    gui.boot(options["open"]);
    if (options["realTime"])
        gui.serveInRealTime();
    else
        gui.serve();
    return gui.exitStatus();
}

} // namespace
} // namespace box

int main() {
    box::refuseOutsideBox();
    try {
        return box::runGui();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "The GUI has failed: %s\n", error.what());
        return 1;
    }
}
