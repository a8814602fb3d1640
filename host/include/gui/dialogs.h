#pragma once

#include "gui/lists.h"
#include "gui/process.h"
#include "gui/screen.h"

#include <optional>

/// The GUI's stock screens.
namespace gui {

struct MessageOptions {
    int timeout = 0;           ///< Seconds until the box gives its default answer; 0 for never.
    bool defaultAnswer = true; ///< The answer that is selected at first.
    bool enable_input = true;  ///< False: no key does anything.
};

/// A message or a yes/no question. EXIT answers false; moving the selection stops the time-out.
class MessageBox : public Dialog<bool> {
public:
    enum Type { TYPE_YESNO, TYPE_INFO, TYPE_ERROR };

    MessageBox(Session& session, std::string message, Type type, MessageOptions options = {});

private:
    void arrange();
    void countDown();
    void finish(bool value);

    Label& text;
    Pixmap& icon = add<Pixmap>("icon");
    MenuList& list = add<MenuList>("list");
    Label& countdown = add<Label>("countdown");
    MessageOptions settings;
    eTimer second{[this] { countDown(); }};
    std::optional<ActionMap> actions;
};

struct Choice {
    std::string label;
    std::string value;
};

/// A menu that answers with the chosen row, or with nothing on EXIT. A label made of hyphens is a separator.
class ChoiceBox : public Dialog<std::optional<Choice>> {
public:
    /// `keys` gives each row's shortcut ("0" to "9", a colour, or "" for none); without it the rows are numbered.
    ChoiceBox(Session& session, std::string title, std::vector<Choice> list, std::vector<std::string> keys = {});

private:
    void arrange();
    void moveBy(int direction);

    std::vector<Choice> choices;
    Label& text = add<Label>("text");
    MenuList& menu = add<MenuList>("list");
    std::optional<ActionMap> actions;
};

/// Lists a screen's keys and what they do.
class HelpMenu : public Screen {
public:
    HelpMenu(Session& session, const std::vector<HelpEntry>& entries);

private:
    ActionMap actions;
};

/// Runs shell commands one after the other and shows their output. The user closes it once they have ended.
class Console : public Screen {
public:
    Console(Session& session, std::string title, std::vector<std::string> cmdlist);

private:
    void runNext();
    void finished(int status);
    void append(std::string_view output);
    void leave();

    std::vector<std::string> pending;
    bool failed = false;
    ScrollLabel& text = add<ScrollLabel>("text");
    Label& state = add<Label>("state");
    eConsoleAppContainer container;
    ActionMap actions;
};

/// Opening it ends the GUI.
class TryQuitMainloop : public Screen {
public:
    enum Code { Reboot = 2, RestartGui = 3 };

    TryQuitMainloop(Session& session, Code code);
};

} // namespace gui
