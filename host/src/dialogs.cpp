/*
 * Builds the GUI's stock dialogs: a message or question, a choice among rows, the list of help
 * keys and a window that runs shell commands. Constructors fill the widgets and bind the keys,
 * while sizes that depend on wrapped text wait for an onLayoutFinish handler. Message and choice
 * boxes hand their answer to close(). The console works through its commands as a chain, in which
 * the end of one starts the next.
 */
#include "gui/dialogs.h"

#include "common/process.h"
#include "common/text.h"
#include "desktop.h"
#include "font.h"
#include "gui/system.h"
#include "host.h"
#include "look.h"
#include "skins.h"

#include <algorithm>

namespace gui {
namespace {

using namespace std::chrono_literals;
using common::fhd;

// Surrounding blank space is trimmed first, and an empty text still counts as one line, because
// wrap() gives at least one.
int heightOfText(const Label& label) {
    Font& font = Font::of(label.look().font);
    return static_cast<int>(font.wrap(common::trim(label.getText()), label.size().width).size()) * font.lineHeight();
}

// The test for an empty label is needed, since find_first_not_of() gives npos for that too.
bool isSeparator(const Choice& choice) {
    return !choice.label.empty() && choice.label.find_first_not_of('-') == std::string::npos;
}

/// A row with the picture of a remote key in front of its text.
ListRow keyRow(const std::string& key, const std::string& text) {
    const MultiContentEntryPixmapAlphaBlend picture{
        .pos = {fhd(6), fhd(1)},
        .size = {fhd(38), fhd(27)},
        .png = LoadPixmap(resolveFilename(SCOPE_SKIN, "skin_default/buttons/key_" + key + ".png")),
        .flags = BT_SCALE | BT_KEEP_ASPECT_RATIO};
    return {text, {picture, MultiContentEntryText{.pos = {fhd(54), 0}, .flags = RT_VALIGN_CENTER, .text = text}}};
}

} // namespace

MessageBox::MessageBox(Session& session, std::string message, Type type, MessageOptions options)
    : Dialog(session, "MessageBox", skins::MessageBox), text(add<Label>("text", std::move(message))),
      settings(options) {
    // Whatever is neither a question nor an information gets the title and the picture of an
    // error.
    const bool question = type == TYPE_YESNO;
    setTitle(question ? _("Question") : type == TYPE_INFO ? _("Information") : _("Error"));
    const std::string picture = question ? "question" : type == TYPE_INFO ? "info" : "error";
    icon.setPixmapFromFile(resolveFilename(SCOPE_SKIN, "skin_default/icons/message_" + picture + ".png"));

    list.setVisible(question);
    list.setTexts({_("yes"), _("no")});
    // Row 0 is yes and row 1 is no, which the "ok" handler below relies on. A box without a
    // question hides the list but keeps its selection, so OK there answers with the default.
    list.moveToIndex(settings.defaultAnswer ? 0 : 1);
    // Moving the selection ends the countdown for good, so a user who has begun to choose isn't
    // cut off.
    list.onSelectionChanged.emplace_back([this] {
        second.stop();
        countdown.hide();
    });
    // Without input there is no key map, and of this class's own code only the countdown then
    // closes the box.
    if (settings.enable_input) {
        actions.emplace(*this, std::vector<std::string>{"OkCancelActions"},
                        std::vector<Action>{{"ok", [this] { finish(list.getSelectedIndex() == 0); }},
                                            {"cancel", [this] { finish(false); }}});
    }
    countdown.setVisible(settings.timeout > 0);
    if (settings.timeout > 0)
        countDown();
    onLayoutFinish.emplace_back([this] { arrange(); });
}

// Stacks text, list and countdown from the top and ends the window below the last visible one. The
// text gets at least the icon's height, which must not exceed fhd(460), as std::clamp needs its
// bounds in order.
void MessageBox::arrange() {
    const int height = std::clamp(heightOfText(text) + fhd(8), icon.size().height, fhd(460));
    text.resize({text.size().width, height});
    int bottom = text.position().y + height + fhd(12);
    if (list.visible()) {
        list.move({list.position().x, bottom});
        bottom += list.size().height + fhd(4);
    }
    if (countdown.visible()) {
        countdown.move({countdown.position().x, bottom});
        bottom += countdown.size().height;
    }
    layout().resize({layout().frame.width, bottom});
}

// Shows the seconds left, then counts one off and starts the timer again. A timeout of 3 shows 3,
// 2 and 1, and closes with the default answer when the last second is over.
void MessageBox::countDown() {
    if (settings.timeout == 0)
        return finish(settings.defaultAnswer);
    countdown.setText(std::to_string(settings.timeout--) + " s");
    second.start(1s);
}

// The timer is stopped first, so no late tick closes the box a second time.
void MessageBox::finish(bool value) {
    second.stop();
    close(value);
}

ChoiceBox::ChoiceBox(Session& session, std::string title, std::vector<Choice> list, std::vector<std::string> keys)
    : Dialog(session, "ChoiceBox", skins::ChoiceBox), choices(std::move(list)) {
    // A title too long for the title bar stands above the rows instead.
    const bool brief = common::charCount(title) <= 60 && !common::contains(title, "\n");
    setTitle(brief ? title : _("Choose"));
    text.setVisible(!brief);
    text.setText(std::move(title));

    if (keys.empty())
        keys = common::splitWords("1 2 3 4 5 6 7 8 9");
    // Gives each row exactly one key, so keys[i] below is in range. With 12 choices and the
    // default keys, the last three rows get an empty string and no binding.
    keys.resize(choices.size());
    const auto chooseSelected = [this] {
        if (!choices.empty())
            close(choices[menu.getSelectedIndex()]);
    };
    // These four come first, and ActionMap takes the first action of a name, so a row's key can't
    // replace them. Up and down are bound here so that moveBy() can pass over separators.
    std::vector<Action> bound{{"ok", chooseSelected},
                              {"cancel", [this] { close(std::nullopt); }},
                              {"up", [this] { moveBy(-1); }},
                              {"down", [this] { moveBy(1); }}};
    std::vector<ListRow> rows;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const MultiContentEntryText line{.pos = {fhd(8), fhd(14)}, .size = {0, 1}, .backcolor = theme::edge};
        rows.push_back(isSeparator(choices[i]) ? ListRow{choices[i].label, {line}} : keyRow(keys[i], choices[i].label));
        // The handler keeps an index, so `choices` must not change while the box is open.
        if (!keys[i].empty())
            bound.push_back({keys[i], [this, i] { close(choices[i]); }});
    }
    menu.setList(std::move(rows));
    actions.emplace(*this,
                    std::vector<std::string>{"OkCancelActions", "DirectionActions", "ColorActions", "NumberActions"},
                    std::move(bound));
    onLayoutFinish.emplace_back([this] { arrange(); });
}

// Shows 1 to 18 rows, so an empty list still has some height: 25 rows of 30 pixels get 18 * 30 =
// 540. Without a visible text the menu starts at the top.
void ChoiceBox::arrange() {
    const int top = text.visible() ? heightOfText(text) + fhd(12) : 0;
    text.resize({text.size().width, top});
    menu.move({0, top});
    menu.resize({menu.size().width, std::clamp(menu.count(), 1, 18) * menu.getItemHeight()});
    layout().resize({layout().frame.width, top + menu.size().height});
}

// Adding the count before the remainder keeps the index from going negative: in 5 rows, up from 0
// gives (0 - 1 + 5) % 5 = 4. The loop looks at each row once at most, so a list of separators
// leaves the selection alone and an empty one never divides by zero.
void ChoiceBox::moveBy(int direction) {
    int index = menu.getSelectedIndex();
    for (int tried = 0; tried < menu.count(); ++tried) {
        index = (index + direction + menu.count()) % menu.count();
        if (!isSeparator(choices[index]))
            return menu.moveToIndex(index);
    }
}

HelpMenu::HelpMenu(Session& session, const std::vector<HelpEntry>& entries)
    : Screen(session, "HelpMenu", skins::HelpMenu),
      actions(*this, {"OkCancelActions"}, {{"ok", [this] { close(); }}, {"cancel", [this] { close(); }}}) {
    setTitle(_("Help"));
    std::vector<ListRow> rows;
    rows.reserve(entries.size());
    for (const auto& [key, text] : entries)
        rows.push_back(keyRow(key, text));
    add<MenuList>("list", std::move(rows), true);
}

Console::Console(Session& session, std::string title, std::vector<std::string> cmdlist)
    : Screen(session, "Console", skins::Console), pending(std::move(cmdlist)),
      container([this](std::string_view output) { append(output); }, [this](int status) { finished(status); }),
      actions(*this, {"WizardActions"},
              {{"ok", [this] { container.running() ? void() : close(); }},
               {"back", [this] { leave(); }},
               {"up", [this] { text.pageUp(); }},
               {"left", [this] { text.pageUp(); }},
               {"down", [this] { text.pageDown(); }},
               {"right", [this] { text.pageDown(); }}}) {
    setTitle(std::move(title));
    state.setText(_("Running..."));
    onLayoutFinish.emplace_back([this] { runNext(); });
}

void Console::runNext() {
    if (pending.empty()) {
        state.setText((failed ? _("Finished with errors.") : _("Finished.")) + " " + _("Press OK or EXIT to close."));
        state.look().foreground = failed ? 0xff8070 : theme::accent;
        return;
    }
    const auto command = common::shellCommand(pending.front());
    // Taken off before it runs, because a failed start calls finished(), which comes back here and
    // would otherwise try the same command again without end.
    pending.erase(pending.begin());
    if (container.execute(command) != 0)
        finished(-1);
}

// One failure marks the whole run, but the commands after it still run.
void Console::finished(int status) {
    failed = failed || status != 0;
    runNext();
}

void Console::append(std::string_view output) {
    text.setText(text.getText() + std::string(output));
    text.lastPage();
}

void Console::leave() {
    if (!container.running())
        return close();
    const auto stop = [this](bool yes) {
        if (yes)
            close();
    };
    // No is selected at first, so a hasty OK leaves the command running.
    session.openWithCallback<MessageBox>(stop, _("The command is still running. Stop it?"), MessageBox::TYPE_YESNO,
                                         MessageOptions{.defaultAnswer = false});
}

// An empty window without a border. It only leaves its code with the desktop and ends nothing
// itself.
TryQuitMainloop::TryQuitMainloop(Session& session, Code code)
    : Screen(session, "TryQuitMainloop", R"(<screen size="0,0" flags="wfNoBorder"/>)") {
    Desktop::current().quitCode = code;
}

} // namespace gui
