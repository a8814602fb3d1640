#pragma once

#include "box/box.h"
#include "box/stick.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

/// A test with a fresh box, flashed and holding the demo content, but not booted yet. A step that fails throws, and
/// the message holds the top screen. The test also fails when the GUI crashes or leaks.
class Scenario : public testing::Test {
protected:
    Scenario();
    ~Scenario() override;

    /// Boots with `options`, after shutting down a box that still runs. Flashes first when a stick says so.
    void boot(const std::string& open = {});

    /// Presses keys, such as "down down ok".
    void press(const std::string& keys);
    void type(const std::string& text);
    void wait(double seconds) { receiver().wait(seconds); }
    void until(const std::string& text);
    /// Moves the selection of the top screen's list to the first row that holds `text`.
    void select(const std::string& text);

    box::View view() { return receiver().dump(); }
    std::string screen() { return view().screen; }
    /// The text of a visible widget.
    std::string text(const std::string& widget);
    /// The rows of a visible list.
    std::vector<std::string> rows(const std::string& widget);
    /// Runs a shell command in the running box and gives its output; it must succeed.
    std::string sh(const std::string& command);
    box::Ending ending() { return receiver().ending(); }
    box::Receiver& receiver();

    /// The box's files by their paths in the box, reached from outside, before or after the boot. The boot empties /tmp
    /// and refreshes the plugins' own files. What lies on `smallDevices` can only be reached with `sh`.
    std::filesystem::path outside(const std::string& path) const;
    bool exists(const std::string& path) const;
    std::string read(const std::string& path) const;
    /// Makes the folders on the way, and replaces a link instead of following it. What it makes is the box's user's.
    void write(const std::string& path, const std::string& content, unsigned mode = 0644) const;
    /// Puts a shell script in the place of a program, such as "/usr/bin/opkg". The real one stays in /run/box/bin/, or
    /// is an applet of /run/box/bin/busybox.
    void replaceProgram(const std::string& path, const std::string& script) const;
    void remove(const std::string& path) const;

    /// Plugs a new, empty stick with a real stick's file system in as /media/NAME (see box/stick.h), after ending the
    /// box if it runs; it is pulled out when the test ends, whatever happens. Only root can: a test that calls this
    /// first skips, saying why, with `if (const auto why = box::Stick::unavailable()) GTEST_SKIP() << *why;`.
    box::Stick& plugStick(const std::string& name);
    /// Ends the box if it runs, pulls the stick out, and plugs it in again as /media/NAME, if a name is given.
    void replug(box::Stick& stick, const std::optional<std::string>& name);
    /// Shuts down a box that still runs, and lets go of it, so that its devices may be moved.
    void endBox();

    const box::ScratchFolder scratchFolder;
    /// A folder of this test's own, outside the box; the box lies in it.
    const std::filesystem::path scratch = scratchFolder.path;
    const box::Folder folder{scratch / "box"};
    box::BootOptions options{.width = 1280, .height = 720};

private:
    /// Runs a step, and adds the top screen to the message if it fails.
    void step(const std::function<void()>& action);

    std::unique_ptr<box::Receiver> running;
    std::vector<std::unique_ptr<box::Stick>> sticks;
};
