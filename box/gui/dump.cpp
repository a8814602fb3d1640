/*
 * Describes a screen as a nested message and searches such a message for a text. `dump` brings the
 * screen's sources up to date, picks the widgets worth telling and has `contentOf` turn each into
 * a string or, for a list, an object of rows. `shows` walks that same nested value, so it needs to
 * know nothing of widget kinds.
 */
#include "box/gui/dump.h"

#include "common/text.h"
#include "host/src/look.h"

#include <algorithm>

namespace box {
namespace {

std::string textOf(const gui::ListRow& row) {
    std::vector<std::string> texts;
    for (const auto& entry : row.entries) {
        if (const auto* text = std::get_if<gui::MultiContentEntryText>(&entry))
            texts.push_back(text->text);
    }
    return common::join(texts, "\t");
}

Message contentOf(const gui::Widget& widget) {
    if (const auto* label = dynamic_cast<const gui::Label*>(&widget))
        return label->getText();
    if (const auto* text = dynamic_cast<const gui::ScrollLabel*>(&widget))
        return text->getText();
    const auto* list = dynamic_cast<const gui::MenuList*>(&widget);
    if (!list)
        return "";
    Message rows = Message::array();
    for (const gui::ListRow& row : list->list())
        rows.push_back(textOf(row));
    return {{"rows", std::move(rows)}, {"selected", list->getSelectedIndex()}};
}

// Recurses through arrays and objects to the strings in them. Numbers such as `selected` never
// match, nor do the keys of objects, so a widget isn't found by its name.
bool holds(const Message& value, const std::string& text) {
    if (value.is_string())
        return common::contains(value.get_ref<const std::string&>(), text);
    return value.is_structured() &&
           std::any_of(value.begin(), value.end(), [&](const Message& part) { return holds(part, text); });
}

} // namespace

Message dump(const gui::Screen& screen) {
    screen.layout().refreshSources();
    Message widgets = Message::object();
    for (const gui::Element& element : screen.layout().elements) {
        const auto* picture = dynamic_cast<const gui::Pixmap*>(element.widget);
        // A picture without a pixmap is left out below like a decoration.
        const bool decoration = element.owned && !element.source;
        if (element.widget->visible() && !decoration && (!picture || picture->getPixmap()))
            widgets[element.name] = contentOf(*element.widget);
    }
    return {{"screen", screen.skinName}, {"title", screen.getTitle()}, {"widgets", std::move(widgets)}};
}

bool shows(const Message& dump, const std::string& text) {
    return holds(dump["title"], text) || holds(dump["widgets"], text);
}

} // namespace box
