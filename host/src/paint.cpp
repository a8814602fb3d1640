/*
 * Draws a screen onto a canvas: first the window or a plain background, then the widgets in the
 * layout's order, clipped to the screen's frame. paintScreen refreshes the texts that come from
 * sources and hands each visible widget to drawWidget, which picks the drawing by the widget's
 * dynamic type. Labels, list entries and titles go through fit for font size and lines, then
 * through drawLine for shadow and border. No state is kept here between calls: a running text
 * works out its place from the clock, and the result passed back up tells whether anything moves.
 */
#include "common/text.h"
#include "font.h"
#include "look.h"

#include <algorithm>

namespace gui {
namespace {

using common::fhd;

// Gives where something of the given length starts. With start 10, room 100 and length 40 that is
// 10, 40 or 70 for Start, Center and End. A length above the room makes Center and End begin
// before start, so callers clip.
int aligned(Align align, int start, int room, int length) {
    return start + (align == Align::Start ? 0 : align == Align::Center ? (room - length) / 2 : room - length);
}

struct FittedText {
    Font* font;
    std::vector<std::string> lines;
};

/// Sets a text into a box, down to 70 % of its size if it takes that. What still doesn't fit ends in an ellipsis.
FittedText fit(std::string_view text, const Look& look, Size box) {
    // For a text of nothing but blanks the search gives npos, and npos + 1 wraps to 0, which
    // leaves an empty text.
    text = text.substr(0, text.find_last_not_of(" \n") + 1);
    const int fullSize = Font::of(look.font).size();
    // Lines are broken anew for each size, because a smaller font may need fewer of them. The loop
    // has no condition of its own; it ends through one of the two returns.
    for (int size = fullSize;; --size) {
        Font& font = Font::ofSize(size);
        std::vector<std::string> lines = look.noWrap ? common::split(text, "\n") : font.wrap(text, box.width);
        // The last line may lose the blank space below its descenders.
        const auto room = static_cast<std::size_t>(std::max(1, (box.height + size / 8) / font.lineHeight()));
        const auto tooWide = [&](const std::string& line) { return font.width(line) > box.width; };
        if (lines.size() <= room && std::none_of(lines.begin(), lines.end(), tooWide))
            return {&font, std::move(lines)};
        // Goes on while the next size is still at least 70 % of the full one. From 20 it tries 20
        // down to 14: at 15 the test is 140 >= 140, at 14 it is 130 >= 140 and the text gets cut.
        if ((size - 1) * 10 >= fullSize * 7)
            continue;
        if (lines.size() > room) {
            // Joins the first line that has no room to the last one that has, so that elide sees
            // text beyond the cut. Since room is at least 1, both indices exist.
            lines[room - 1] = font.elide(lines[room - 1] + " " + lines[room], box.width);
            lines.resize(room);
        }
        // A single long word, or a line under noWrap, can be too wide although the number of lines
        // is right.
        for (std::string& line : lines) {
            if (tooWide(line))
                line = font.elide(line, box.width);
        }
        return {&font, std::move(lines)};
    }
}

void drawLine(const Canvas& canvas, Font& font, Point at, std::string_view line, const Look& look) {
    // Shadow, border and text are painted in this order, so that the text ends up on top. The
    // shadow's offset is subtracted: an offset of -2, -2 puts it 2 pixels to the right and below.
    if (look.shadow)
        font.draw(canvas, {at.x - look.shadowOffset.x, at.y - look.shadowOffset.y}, line, *look.shadow);
    if (const int width = look.borderWidth; look.border && width > 0) {
        // The border is the same line drawn four times, moved left, right, up and down by the
        // border's width.
        for (const Point offset : {Point{-width, 0}, Point{width, 0}, Point{0, -width}, Point{0, width}})
            font.draw(canvas, {at.x + offset.x, at.y + offset.y}, line, *look.border);
    }
    font.draw(canvas, at, line, look.foreground);
}

void drawText(const Canvas& canvas, const Rect& box, std::string_view text, const Look& look) {
    const auto [font, lines] = fit(text, look, box.size());
    // The lines are aligned as one block, while each line gets its own horizontal place below.
    int y = aligned(look.valign, box.y, box.height, static_cast<int>(lines.size()) * font->lineHeight());
    for (const std::string& line : lines) {
        drawLine(canvas.clipped(box), *font, {aligned(look.halign, box.x, box.width, font->width(line)), y}, line,
                 look);
        y += font->lineHeight();
    }
}

/// True when the text is too long, and so moves.
bool drawRunningText(const Canvas& canvas, const Rect& box, std::string_view text, const Look& look) {
    Font& font = Font::of(look.font);
    const RunningText& running = *look.running;
    const std::int64_t distance = font.width(text) - box.width;
    std::int64_t shift = 0;
    if (distance > 0) {
        // One cycle is the start delay, the way forward, the pause and the way back. With distance
        // 100, startdelay 1000, steptime 20, pause 500 and backtime 10, the way back starts at
        // 3500 and the cycle lasts 4500. At 2000 the shift is 50, and at 4000 it is 50 again.
        const std::int64_t returns = running.startdelay + distance * running.steptime + running.pause;
        const std::int64_t time = (monotonicTime() - look.textSince).count() % (returns + distance * running.backtime);
        shift = time < returns ? (time - running.startdelay) / running.steptime
                               : distance - (time - returns) / running.backtime;
        // The clamp makes the two rests: during the start delay the shift would be negative, and
        // during the pause it would exceed the distance.
        shift = std::clamp<std::int64_t>(shift, 0, distance);
    }
    const int y = aligned(look.valign, box.y, box.height, font.lineHeight());
    // Doesn't clip, so the canvas must already be limited to the box, as drawWidget does.
    drawLine(canvas, font, {box.x - static_cast<int>(shift), y}, text, look);
    return distance > 0;
}

// Needs total above shown, because their difference is a divisor. With a track of 200, 5 of 20
// shown and first at 15, the thumb is 50 long and its offset is 150 * 15 / 15 = 150, exactly at
// the track's end.
void drawScrollBar(const Canvas& canvas, const Rect& box, int first, int shown, int total) {
    const int room = scrollBarWidth();
    const Rect track{box.right() - room * 3 / 4, box.y + room, room / 2, box.height - 2 * room};
    const int length = std::max(room, static_cast<int>(std::int64_t{track.height} * shown / total));
    const auto offset = static_cast<int>(std::int64_t{track.height - length} * first / (total - shown));
    canvas.fill(track, 0xb0808ca0);
    canvas.fill({track.x, track.y + offset, track.width, length}, 0x4f8fd8);
}

void drawScrollLabel(const Canvas& canvas, const Rect& box, const ScrollLabel& label) {
    const Look& look = label.look();
    Font& font = Font::of(look.font);
    const std::vector<std::string>& lines = linesOf(label);
    const int total = static_cast<int>(lines.size());
    const int shown = linesPerPage(label);
    // The last page may hold fewer lines than fit, hence the smaller of the two counts.
    for (int line = 0; line < std::min(shown, total - label.firstLine()); ++line)
        drawLine(canvas, font, {box.x, box.y + line * font.lineHeight()}, lines[label.firstLine() + line], look);
    if (label.scrolls() && look.scrollBar)
        drawScrollBar(canvas, box, label.firstLine(), shown, total);
}

void drawRow(const Canvas& canvas, const Rect& area, const MenuList& list, const ListRow& row, bool selected) {
    if (selected)
        canvas.fill(area, list.look().backgroundSelected);
    else if (const auto& background = list.look().backgroundRow)
        canvas.fill(area, *background);
    for (const auto& entry : row.entries) {
        if (const auto* text = std::get_if<MultiContentEntryText>(&entry)) {
            // A width or height of 0 or less stretches the entry to the row's right or lower edge,
            // with a small margin on the right.
            const Rect box{area.x + text->pos.x, area.y + text->pos.y,
                           text->size.width > 0 ? text->size.width : area.width - text->pos.x - fhd(8),
                           text->size.height > 0 ? text->size.height : area.height - text->pos.y};
            // This is painted after the row's background, so an entry's own back colour also
            // covers that of the selection.
            if (text->backcolor)
                canvas.fill(box, *text->backcolor);
            Look look;
            look.font = list.getFont(text->font);
            // The selection's text colour wins over the entry's own; the list's colour is the last
            // resort.
            look.foreground = selected ? list.look().foregroundSelected : text->color.value_or(list.look().foreground);
            look.halign = text->flags & RT_HALIGN_RIGHT ? Align::End : Align::Start;
            look.valign = text->flags & RT_VALIGN_CENTER ? Align::Center : Align::Start;
            look.noWrap = true;
            drawText(canvas, box.intersected(area), text->text, look);
        } else if (const auto& picture = std::get<MultiContentEntryPixmapAlphaBlend>(entry); picture.png) {
            const Size size = picture.flags & BT_SCALE ? picture.size : picture.png->size;
            const Rect box{area.x + picture.pos.x, area.y + picture.pos.y, size.width, size.height};
            canvas.draw(*picture.png, picture.flags & BT_KEEP_ASPECT_RATIO ? fitInto(picture.png->size, box) : box);
        }
    }
}

void drawList(const Canvas& canvas, const Rect& box, const MenuList& list) {
    const int shown = list.rowsPerPage();
    // Lists turn by whole pages: with 8 rows shown and row 19 selected, the first row is 16.
    const int first = list.getSelectedIndex() / shown * shown;
    const bool withBar = list.scrolls() && list.look().scrollBar;
    Rect area{box.x, box.y, box.width - (withBar ? scrollBarWidth() : 0), list.getItemHeight()};
    for (int index = first; index < std::min(first + shown, list.count()); ++index) {
        drawRow(canvas.clipped(area), area, list, list.list()[index],
                list.selectable() && index == list.getSelectedIndex());
        area.y += area.height;
    }
    if (withBar)
        drawScrollBar(canvas, box, first, shown, (list.count() + shown - 1) / shown * shown);
}

void drawProgress(const Canvas& canvas, const Rect& box, const ProgressBar& bar) {
    const Look& look = bar.look();
    // Clamped to a percentage, so that a value out of range can't paint beyond the box: 45 in a
    // width of 300 fills 135 pixels.
    canvas.fill({box.x, box.y, box.width * std::clamp(bar.getValue(), 0, 100) / 100, box.height}, look.foreground);
    canvas.outline(box, look.borderWidth, look.border.value_or(look.foreground));
}

/// True when the widget is moving.
bool drawWidget(const Canvas& desktop, const Layout& layout, const Widget& widget) {
    const Look& look = widget.look();
    const Rect box = look.box.moved(layout.frame.x, layout.frame.y);
    const Rect seen = box.intersected(layout.frame);
    const Canvas canvas = desktop.clipped(seen);
    if (const auto* pixmap = dynamic_cast<const Pixmap*>(&widget)) {
        if (const Picture& picture = pixmap->getPixmap())
            canvas.draw(*picture, look.stretch ? box : fitInto(picture->size, box));
        // Pictures leave before the background is filled, so whatever was painted below shows
        // around them.
        return false;
    }
    if (!look.transparent)
        canvas.fill(box, look.background.value_or(layout.background));
    if (const auto* label = dynamic_cast<const Label*>(&widget)) {
        if (look.running)
            return drawRunningText(canvas, seen, label->getText(), look);
        // fit keeps at least one line however low the box is, so a box without usable height is
        // left out here.
        if (seen.height > 1)
            drawText(canvas, seen, label->getText(), look);
    } else if (const auto* text = dynamic_cast<const ScrollLabel*>(&widget)) {
        drawScrollLabel(canvas, box, *text);
    } else if (const auto* list = dynamic_cast<const MenuList*>(&widget)) {
        drawList(canvas, box, *list);
    } else if (const auto* bar = dynamic_cast<const ProgressBar*>(&widget)) {
        drawProgress(canvas, box, *bar);
    }
    return false;
}

void drawWindow(const Canvas& canvas, const Screen& screen) {
    const Layout& layout = screen.layout();
    const Rect body = layout.frame.grown(fhd(10));
    // The title bar lies above the body and outside the layout's frame, so it takes no room from
    // the widgets.
    const Rect bar{body.x, body.y - fhd(34), body.width, fhd(34)};
    canvas.fill(body, layout.background);
    canvas.fill(bar, theme::titleBar);
    canvas.outline({bar.x, bar.y, bar.width, bar.height + body.height}, 1, theme::edge);
    Look title;
    title.font.size = 21;
    title.valign = Align::Center;
    title.noWrap = true;
    drawText(canvas, {bar.x + fhd(16), bar.y, bar.width - fhd(32), bar.height}, screen.getTitle(), title);
}

} // namespace

bool paintScreen(const Canvas& canvas, const Screen& screen) {
    const Layout& layout = screen.layout();
    // The whole desktop is covered before the window is painted, so the window itself stays as it
    // is.
    if (layout.modal)
        canvas.fill({0, 0, getDesktop().width, getDesktop().height}, 0x70000000);
    if (layout.border)
        drawWindow(canvas, screen);
    else
        canvas.fill(layout.frame, layout.background);
    layout.refreshSources();
    bool moving = false;
    for (const Element& element : layout.elements) {
        // Painting goes on after a moving widget is found; the flag only collects the result.
        if (element.widget->visible() && drawWidget(canvas, layout, *element.widget))
            moving = true;
    }
    return moving;
}

} // namespace gui
