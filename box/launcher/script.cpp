/*
 * Drives a box without a window, either through a script of commands or through a tour that saves
 * a picture of each of four screens. `parse` turns a script line into a closure and checks its
 * words first, so a bad line never reaches the box; `runScript` then calls the closure on the one
 * `Receiver` that serves the whole script. Lines are parsed one at a time, so those before a bad
 * one have already taken effect. The tour boots a new box for each screen instead.
 */
#include "box/launcher/modes.h"
#include "common/text.h"
#include "host/src/remote.h"

#include <charconv>
#include <functional>
#include <iostream>
#include <unistd.h>

namespace box {
namespace {

using Command = std::function<void(Receiver&)>;

double secondsIn(const std::string& text) {
    constexpr double tenYears = 10 * 365 * 86400.0;
    // Stays -1 when no number comes out, which the range check then refuses: an empty text ends
    // where it begins, and "1e999" is read to its end without being stored.
    double seconds = -1;
    const char* const end = text.data() + text.size();
    // The negated form also refuses "nan", for which both comparisons are false. "5s" fails
    // because reading stops before the s.
    if (std::from_chars(text.data(), end, seconds).ptr != end || !(seconds >= 0 && seconds <= tenYears))
        throw std::invalid_argument("wait needs a number of seconds");
    return seconds;
}

void runShell(Receiver& receiver, const std::string& command) {
    const ShellResult result = receiver.sh(command);
    // Printed before the status is judged, so that a failing command still shows its output.
    std::cout << shownOn(STDOUT_FILENO, result.output);
    if (!result.output.empty() && !result.output.ends_with('\n'))
        std::cout << '\n';
    if (result.status != 0)
        throw Failure("the command ended with status " + std::to_string(result.status));
}

/// Throws `invalid_argument` for a line that is no command.
Command parse(const std::string& line) {
    const std::size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    // "type  a" with two blanks gives the text " a" and the word "a". A tab doesn't end the verb.
    const std::string text = blank == std::string::npos ? "" : line.substr(blank + 1);
    const std::string word = common::trim(text);
    const auto need = [&](bool condition, const std::string& problem) {
        if (!condition)
            throw std::invalid_argument(problem);
    };
    if (verb == "key") {
        need(gui::isRemoteKey(word), "the remote has no key \"" + word + "\"");
        // Captured by value, as the closure runs after `parse` has returned.
        return [word](Receiver& receiver) { receiver.key(word); };
    }
    if (verb == "type")
        return [text](Receiver& receiver) { receiver.type(text); };
    if (verb == "wait")
        return [seconds = secondsIn(word)](Receiver& receiver) { receiver.wait(seconds); };
    if (verb == "dump") {
        need(word.empty(), "dump takes nothing after it");
        return [](Receiver& receiver) { std::cout << shownOn(STDOUT_FILENO, receiver.dump().json) << '\n'; };
    }
    // Must name each verb handled below it, since the last return takes whatever is left as "sh".
    need(verb == "until" || verb == "shot" || verb == "sh", "there is no command \"" + verb + "\"");
    need(!word.empty(), verb + " needs something after it");
    if (verb == "until")
        return [text](Receiver& receiver) { receiver.until(text); };
    if (verb == "shot")
        return [word](Receiver& receiver) { receiver.shot(word); };
    return [text](Receiver& receiver) { runShell(receiver, text); };
}

} // namespace

int runScript(const Folder& folder, const BootOptions& options, std::istream& script) {
    Receiver receiver(folder, options);
    std::string line;
    // The ending is checked before reading, so lines after a reboot stay unread and are no error.
    for (int number = 1; receiver.ending() == Ending::Running && std::getline(script, line); ++number) {
        // A line of nothing but blanks finds no position, and erasing up to `npos` empties it.
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.ends_with('\r'))
            line.pop_back();
        if (line.empty() || line.starts_with('#'))
            continue;
        try {
            parse(line)(receiver);
            std::cout.flush();
        } catch (const std::exception& error) {
            // A line that is no command fails as one that is carried out does.
            std::cerr << shownOn(STDERR_FILENO, "run: line " + std::to_string(number) + ": " + error.what() + '\n');
            // A box that has ended can't be asked for a dump: `dump` would throw out of this
            // handler.
            if (receiver.ending() == Ending::Running)
                std::cout << shownOn(STDOUT_FILENO, receiver.dump().json) << '\n';
            return 1;
        }
    }
    // Does nothing if a command has already ended the box, and throws if the GUI crashes on its
    // way out.
    receiver.powerOff();
    if (receiver.ending() != Ending::PowerOff)
        std::cout << (receiver.ending() == Ending::Reboot ? "reboot" : "restart") << '\n';
    return 0;
}

int runTour(const Folder& folder, BootOptions options, const std::filesystem::path& pictures,
            const std::string& noWindow) {
    std::filesystem::create_directories(pictures);
    std::cout << shownOn(STDOUT_FILENO, noWindow + ", so here is a short tour in screenshots instead:\n") << std::flush;
    for (const std::string screen : {"home", "catalogue", "updater", "tuners"}) {
        // The home screen is what an empty `open` stands for.
        options.open = screen == "home" ? "" : screen;
        Receiver receiver(folder, options);
        receiver.wait(1);
        const std::filesystem::path file = pictures / (screen + ".png");
        receiver.shot(file);
        receiver.powerOff();
        std::cout << "  " << file.string() << '\n';
    }
    return 0;
}

} // namespace box
