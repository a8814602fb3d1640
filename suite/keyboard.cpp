/*
 * Implements an on-screen keyboard that edits one text and closes with it, or with nothing when
 * the user backs out. The skin, the labels and the cursor share one grid, numbered row by row:
 * keyboardSkin writes a place for each key, the constructor adds a label of the same name, and
 * characterAt tells what the key types. A change of text, case or cursor ends in refresh, which
 * redraws the text, all the caps and the cursor.
 */
#include "common/layout.h"
#include "common/text.h"
#include "host/src/host.h"
#include "skins.h"
#include "suite/services.h"

#include <array>

namespace suite {
namespace {

using gui::_;

constexpr int columns = 12;
// Each row has to hold exactly as many characters as there are columns. They are counted as
// characters, not bytes, since letters such as ñ take more than one byte.
constexpr std::array<std::string_view, 5> keyRows{"1234567890-_", "abcdefghijkl", "mnñopqrstuvw", "xyzáéíóúüç.,",
                                                  " +&/()#@!?':"};
constexpr int rows = keyRows.size();
constexpr int keyWidth = 56;
constexpr int keyHeight = 46;
constexpr int gridTop = 62;

// Takes the first column + 1 characters and then the last of those, as indexing by byte would cut
// letters apart. Row 2, column 2 gives "mnñ" and from that "ñ".
std::string characterAt(int column, int row, bool capitals) {
    const std::string character = common::lastChars(common::firstChars(keyRows.at(row), column + 1), 1);
    return capitals ? common::upper(character) : character;
}

std::string capName(int column, int row) {
    return "key_" + std::to_string(row) + "_" + std::to_string(column);
}

/// The skin with one label for each key of the grid.
std::string keyboardSkin() {
    std::string grid;
    for (int key = 0; key < rows * columns; ++key) {
        const int column = key % columns;
        const int row = key / columns;
        // Key 25 is column 1 of row 2, so it starts at 1 * 56 + 2 = 58 across and 62 + 2 * 46 + 2
        // = 156 down. The size leaves a gap of 4 between keys.
        const std::string place = "position=\"" + std::to_string(column * keyWidth + 2) + "," +
                                  std::to_string(gridTop + row * keyHeight + 2) + R"(" size="52,42")";
        grid += "<eLabel " + place + R"( backgroundColor="#27344d"/><widget name=")" + capName(column, row) + "\" ";
        grid += place + R"( font="Regular;22" halign="center" valign="center" noWrap="1")";
        grid += R"( transparent="1" zPosition="2"/>)";
    }
    return common::replaceAll(skins::mrvVirtualKeyboard, "<!-- grid -->", grid);
}

} // namespace

mrvVirtualKeyboard::mrvVirtualKeyboard(gui::Session& session, std::string titulo, std::string texto)
    : Dialog(session, "mrvVirtualKeyboard", keyboardSkin()), typed(std::move(texto)),
      actions(*this, {"WizardActions", "ColorActions", "NumberActions"}, bindings()) {
    setTitle(std::move(titulo));
    add<gui::Label>("key_red", _("Delete"));
    add<gui::Label>("key_green", _("Accept"));
    add<gui::Label>("key_yellow", _("Clear"));
    add<gui::Label>("key_blue", _("Capitals"));
    // The order matches the grid's numbering, so that caps[row * columns + column] is the key
    // under the cursor.
    for (int key = 0; key < rows * columns; ++key)
        caps.push_back(&add<gui::Label>(capName(key % columns, key / columns)));
    // refresh puts the cursor at a label's position, so it waits until the layout has given the
    // labels theirs.
    onLayoutFinish.emplace_back([this] { refresh(); });
}

std::vector<gui::Action> mrvVirtualKeyboard::bindings() {
    const auto switchCase = [this] {
        capitals = !capitals;
        refresh();
    };
    // "back" closes with nullopt, which the caller can tell from an accepted empty text. "red"
    // cuts as many bytes as the last character has, two for "ñ", and leaves an empty text empty.
    std::vector<gui::Action> bound{
        {"ok", [this] { setTyped(typed + characterAt(column, row, capitals)); }},
        {"back", [this] { close(std::nullopt); }},
        {"left", [this] { moveBy(-1, 0); }},
        {"right", [this] { moveBy(1, 0); }},
        {"up", [this] { moveBy(0, -1); }},
        {"down", [this] { moveBy(0, 1); }},
        {"red", [this] { setTyped(typed.substr(0, typed.size() - common::lastChars(typed, 1).size())); }},
        {"green", [this] { close(typed); }},
        {"yellow", [this] { setTyped({}); }},
        {"blue", switchCase}};
    // The number keys type directly and leave the cursor where it is. Each lambda copies its
    // digit, as the loop goes on changing the variable.
    for (char digit = '0'; digit <= '9'; ++digit)
        bound.push_back({{digit}, [this, digit] { setTyped(typed + digit); }});
    return bound;
}

void mrvVirtualKeyboard::moveBy(int across, int down) {
    // In C++ the remainder of a negative number is negative, so the width is added first: left
    // from column 0 gives (0 - 1 + 12) % 12 = 11, the other end of the row.
    column = (column + across + columns) % columns;
    row = (row + down + rows) % rows;
    refresh();
}

void mrvVirtualKeyboard::setTyped(std::string to) {
    typed = std::move(to);
    refresh();
}

void mrvVirtualKeyboard::refresh() {
    text.setText(typed);
    for (int key = 0; key < rows * columns; ++key) {
        const std::string character = characterAt(key % columns, key / columns, capitals);
        // Only the cap shows a word for the space; pressing OK there still types " ".
        caps[key]->setText(character == " " ? _("space") : character);
    }
    cursor.move(caps[row * columns + column]->position());
}

} // namespace suite
