/*
 * Implements the selectable lists. MenuList holds the rows and the selected index, while the
 * derived lists hold items of their own and make all rows anew from them after a change. New rows
 * go through setList(), which keeps the selection in range but tells nobody; only moveToIndex()
 * calls the selection handlers.
 */
#include "font.h"
#include "gui/system.h"
#include "look.h"

#include <algorithm>

namespace gui {
namespace {

using common::fhd;

MultiContentEntryText plainText(std::string text, int x, int width = 0, unsigned flags = 0) {
    return {.pos = {x, 0}, .size = {width, 0}, .font = -1, .flags = flags | RT_VALIGN_CENTER, .text = std::move(text)};
}

} // namespace

MenuList::MenuList(std::vector<ListRow> list, bool enableWrapAround)
    : rows(std::move(list)), wrapAround(enableWrapAround) {}

void MenuList::setList(std::vector<ListRow> list) {
    rows = std::move(list);
    // When a list shrinks from 8 rows to 5, a selection of 7 becomes 4. An empty list gives 0, not
    // -1, so code that indexes by the selection must check for emptiness first. std::clamp
    // wouldn't do, as its upper bound would be below the lower.
    selected = std::max(0, std::min(selected, count() - 1));
}

void MenuList::setTexts(const std::vector<std::string>& texts) {
    std::vector<ListRow> list;
    list.reserve(texts.size());
    for (const std::string& text : texts)
        list.push_back({text, {plainText(text, fhd(8))}});
    setList(std::move(list));
}

int MenuList::getItemHeight() const {
    if (fixedHeight > 0)
        return fixedHeight;
    // Failing a fixed height and one from the skin, a row is one and a half times the font size:
    // 28 gives 42.
    return look().itemHeight > 0 ? look().itemHeight : Font::of(look().font).size() * 3 / 2;
}

gFont MenuList::getFont(int number) const {
    const auto font = fonts.find(number);
    return font == fonts.end() ? look().font : font->second;
}

void MenuList::moveToIndex(int index) {
    // Callers may pass an index beyond either end. Handlers run only when the selection really
    // changes, and see the new one.
    index = std::max(0, std::min(index, count() - 1));
    if (index == selected)
        return;
    selected = index;
    for (const Callback& changed : onSelectionChanged)
        changed();
}

void MenuList::up() {
    // Wraps only from the first row; without wrapping, the -1 is clamped back to 0.
    moveToIndex(selected == 0 && wrapAround ? count() - 1 : selected - 1);
}

void MenuList::down() {
    moveToIndex(selected == count() - 1 && wrapAround ? 0 : selected + 1);
}

void MenuList::pageUp() {
    // Paging stops at the ends even in a list that wraps around.
    moveToIndex(selected - rowsPerPage());
}

void MenuList::pageDown() {
    moveToIndex(selected + rowsPerPage());
}

int MenuList::rowsPerPage() const {
    // At least one row, so paging still moves in a list lower than a row.
    return std::max(1, size().height / getItemHeight());
}

void MenuList::handleKey(std::string_view key) {
    if (key == "up")
        up();
    else if (key == "down")
        down();
    else if (key == "left")
        pageUp();
    else if (key == "right")
        pageDown();
}

void SelectionList::addSelection(std::string description, std::string value, int index) {
    // A new item starts out ticked.
    items.push_back({{std::move(description), std::move(value), index}, true});
    rebuild();
}

void SelectionList::toggleSelection() {
    if (items.empty())
        return;
    bool& ticked = items[getSelectedIndex()].second;
    ticked = !ticked;
    rebuild();
}

// Inverts each tick by itself, so a mixed selection stays mixed.
void SelectionList::toggleAllSelection() {
    for (auto& [selection, ticked] : items)
        ticked = !ticked;
    rebuild();
}

std::vector<SelectionList::Selection> SelectionList::getSelectionsList() const {
    std::vector<Selection> chosen;
    for (const auto& [selection, ticked] : items) {
        if (ticked)
            chosen.push_back(selection);
    }
    return chosen;
}

void SelectionList::rebuild() {
    const Picture on = LoadPixmap(resolveFilename(SCOPE_SKIN, "skin_default/icons/ticked.png"));
    const Picture off = LoadPixmap(resolveFilename(SCOPE_SKIN, "skin_default/icons/unticked.png"));
    const int side = fhd(20);
    std::vector<ListRow> list;
    for (const auto& [selection, ticked] : items) {
        // Centres the mark in its row: a side of 20 in a height of 42 starts at 11.
        const MultiContentEntryPixmapAlphaBlend mark{.pos = {fhd(6), (getItemHeight() - side) / 2},
                                                     .size = {side, side},
                                                     .png = ticked ? on : off,
                                                     .flags = BT_SCALE};
        list.push_back({selection.value, {mark, plainText(selection.description, fhd(34))}});
    }
    setList(std::move(list));
}

void FIFOList::addItem(std::string text) {
    items.push_back(std::move(text));
    // Drops the oldest items: with `len` 3, a fourth item pushes out the first. A negative `len`
    // counts as 0 and keeps nothing.
    if (const auto excess = std::ssize(items) - std::max(len, 0); excess > 0)
        items.erase(items.begin(), items.begin() + excess);
    setTexts(items);
}

ConfigList::ConfigList(std::vector<ConfigListEntry> list) : MenuList({}, true) {
    setEntries(std::move(list));
}

void ConfigList::setEntries(std::vector<ConfigListEntry> list) {
    entries = std::move(list);
    rebuild();
    moveToIndex(0);
}

void ConfigList::handleKey(std::string_view key) {
    if (key != "left" && key != "right") {
        MenuList::handleKey(key);
    } else if (!entries.empty()) {
        // Left and right change the selected setting instead of paging. The rows hold the value as
        // text, so they have to be rebuilt.
        entries[getSelectedIndex()].setting->step(key == "left" ? -1 : 1);
        rebuild();
    }
}

void ConfigList::rebuild() {
    const int margin = fhd(8);
    std::vector<ListRow> list;
    for (const auto& [label, setting] : entries) {
        // A long label is cut short to leave room for the value. With a list 500 wide, a label of
        // 480 and no scaling, the label gets 440 and the value starts at 440 + 2 * 8 = 456.
        const int width = std::min(Font::of(look().font).width(label), size().width - fhd(60));
        list.push_back(
            {label,
             {plainText(label, margin, width), plainText(setting->getText(), width + 2 * margin, 0, RT_HALIGN_RIGHT)}});
    }
    setList(std::move(list));
}

} // namespace gui
