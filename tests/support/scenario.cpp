/*
 * Runs one box for the length of a test and drives it with keys, text and shell commands. A boot
 * creates the receiver that later steps go through, and a dump of its screen gives both what tests
 * check and the detail of a failure. Files are reached from outside through the box's folder,
 * whether it runs or not. The receiver has to go before the folder is let go and sticks are moved
 * or destroyed.
 */
#include "support/scenario.h"

#include "common/files.h"
#include "common/text.h"

namespace fs = std::filesystem;

Scenario::Scenario() {
    folder.flashIfDue();
}

Scenario::~Scenario() {
    if (running) {
        // An exception that left the destructor would end the whole test program, so a failed
        // shutdown becomes a failure of this test.
        EXPECT_NO_THROW(running->powerOff());
    }
    // A box that runs holds its sticks' mounts, and so does what was handed to it.
    running.reset();
    folder.letGo();
    sticks.clear();
}

void Scenario::boot(const std::string& open) {
    if (running)
        running->powerOff();
    options.open = open;
    // The new receiver is built before the assignment destroys the old one, so the old box has to
    // be powered off by now.
    running = std::make_unique<box::Receiver>(folder, options);
}

box::Receiver& Scenario::receiver() {
    if (!running)
        throw box::Failure("the box hasn't been booted");
    return *running;
}

void Scenario::step(const std::function<void()>& action) {
    try {
        action();
    } catch (const box::Failure& failure) {
        // Only a box that still runs is asked for a dump; otherwise the failure goes on as it was.
        if (ending() != box::Ending::Running)
            throw;
        throw box::Failure(failure.what() + ("\n" + view().json));
    }
}

void Scenario::press(const std::string& keys) {
    for (const std::string& key : common::splitWords(keys))
        receiver().key(key);
}

void Scenario::type(const std::string& text) {
    step([&] { receiver().type(text); });
}

void Scenario::until(const std::string& text) {
    step([&] { receiver().until(text); });
}

void Scenario::select(const std::string& text) {
    const box::View start = view();
    for (const auto& [name, list] : start.lists) {
        const auto row = std::find_if(list.rows.begin(), list.rows.end(),
                                      [&](const std::string& each) { return common::contains(each, text); });
        if (row == list.rows.end())
            continue;
        const auto wanted = row - list.rows.begin();
        // The direction comes from the selection at the start. With row 1 selected and row 3
        // wanted, two presses of "down" are followed by a third check, which returns. If the
        // presses run out, the search goes on in the next list.
        for (std::size_t presses = 0; presses <= list.rows.size(); ++presses) {
            if (view().lists.at(name).selected == wanted)
                return;
            press(list.selected < wanted ? "down" : "up");
        }
    }
    throw box::Failure("no row with \"" + text + "\" can be selected\n" + start.json);
}

std::string Scenario::text(const std::string& widget) {
    const box::View shown = view();
    if (!shown.texts.contains(widget))
        throw box::Failure("no text " + widget + " is visible\n" + shown.json);
    return shown.texts.at(widget);
}

std::vector<std::string> Scenario::rows(const std::string& widget) {
    const box::View shown = view();
    if (!shown.lists.contains(widget))
        throw box::Failure("no list " + widget + " is visible\n" + shown.json);
    return shown.lists.at(widget).rows;
}

std::string Scenario::sh(const std::string& command) {
    const box::ShellResult result = receiver().sh(command);
    if (result.status != 0)
        throw box::Failure(command + " ended with status " + std::to_string(result.status) + "\n" + result.output);
    return result.output;
}

fs::path Scenario::outside(const std::string& path) const {
    // relative_path() drops the leading slash, since joining an absolute path would discard the
    // folder. "/etc/x" becomes root/etc/x in it, and "/media/usb/x" becomes media/usb/x beside
    // root.
    return (path.starts_with("/media/") ? folder.path() : folder.path() / "root") / fs::path(path).relative_path();
}

bool Scenario::exists(const std::string& path) const {
    return fs::exists(fs::symlink_status(outside(path)));
}

std::string Scenario::read(const std::string& path) const {
    const auto content = common::readFile(outside(path));
    if (!content)
        throw box::Failure("can't read " + path);
    return *content;
}

void Scenario::write(const std::string& path, const std::string& content, unsigned mode) const {
    const fs::path file = outside(path);
    fs::create_directories(file.parent_path());
    fs::remove(file);
    if (!common::writeFile(file, content))
        throw box::Failure("can't write " + path);
    // Set after the writing, so that a test can ask even for mode 0.
    fs::permissions(file, static_cast<fs::perms>(mode));
    folder.giveToBox(file);
}

void Scenario::replaceProgram(const std::string& path, const std::string& script) const {
    write(path, "#!/bin/sh\n" + script + "\n", 0755);
}

void Scenario::remove(const std::string& path) const {
    box::removeTree(outside(path));
}

box::Stick& Scenario::plugStick(const std::string& name) {
    endBox();
    // Each stick has an allocation of its own, so the reference handed out stays valid when the
    // vector grows.
    box::Stick& stick = *sticks.emplace_back(std::make_unique<box::Stick>());
    stick.plugIn(folder, name);
    return stick;
}

void Scenario::replug(box::Stick& stick, const std::optional<std::string>& name) {
    endBox();
    stick.pullOut();
    if (name)
        stick.plugIn(folder, *name);
}

void Scenario::endBox() {
    if (running)
        running->powerOff();
    running.reset();
    folder.letGo();
}
