#include "font.h"
#include "look.h"

#include <algorithm>
#include <limits>

namespace gui {

Widget::Widget() : appearance(std::make_unique<Look>()) {}

Widget::~Widget() = default;

Point Widget::position() const {
    return {appearance->box.x, appearance->box.y};
}

Size Widget::size() const {
    return appearance->box.size();
}

void Widget::move(Point to) {
    appearance->box.x = to.x;
    appearance->box.y = to.y;
}

void Widget::resize(Size to) {
    appearance->box.width = to.width;
    appearance->box.height = to.height;
    appearance->lines.reset();
}

void Widget::setBackgroundColor(Color color) {
    appearance->background = color;
}

Label::Label(std::string text) {
    setText(std::move(text));
}

void Label::setText(std::string text) {
    content = std::move(text);
    look().textSince = monotonicTime();
}

const std::vector<std::string>& linesOf(const ScrollLabel& label) {
    Look& look = label.look();
    if (!look.lines)
        look.lines = Font::of(look.font).wrap(label.getText(), look.box.width - 2 * scrollBarWidth());
    return *look.lines;
}

int linesPerPage(const ScrollLabel& label) {
    return std::max(1, label.size().height / Font::of(label.look().font).lineHeight());
}

ScrollLabel::ScrollLabel(std::string text) : content(std::move(text)) {}

void ScrollLabel::setText(std::string text) {
    content = std::move(text);
    look().lines.reset();
    top = 0;
}

void ScrollLabel::pageUp() {
    scrollTo(top - linesPerPage(*this));
}

void ScrollLabel::pageDown() {
    scrollTo(top + linesPerPage(*this));
}

void ScrollLabel::lastPage() {
    scrollTo(std::numeric_limits<int>::max());
}

bool ScrollLabel::scrolls() const {
    return std::ssize(linesOf(*this)) > linesPerPage(*this);
}

void ScrollLabel::scrollTo(int line) {
    top = std::max(0, std::min(line, static_cast<int>(linesOf(*this).size()) - linesPerPage(*this)));
}

} // namespace gui
