#pragma once

#include "gui/geometry.h"
#include "gui/picture.h"

#include <memory>
#include <string>

namespace gui {

struct Look;

/// A part of a screen. The screen's skin gives it its place and look under the name it was added with, so its
/// geometry is known from the screen's `onLayoutFinish` on. A widget that the skin doesn't name isn't drawn.
class Widget {
public:
    Widget();
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    void show() { shown = true; }
    void hide() { shown = false; }
    void setVisible(bool visible) { shown = visible; }
    bool visible() const { return shown; }

    Point position() const;
    Size size() const;
    void move(Point to);
    void resize(Size to);
    void setBackgroundColor(Color color);

    /// Called each time the widget's screen comes to the front.
    virtual void onShow() {}

    /// The GUI's own record of how the widget is drawn.
    Look& look() const { return *appearance; }

private:
    std::unique_ptr<Look> appearance;
    bool shown = true;
};

/// A text. It wraps at its box unless the skin says `noWrap`, and is drawn smaller where it wouldn't fit.
class Label : public Widget {
public:
    explicit Label(std::string text = {});

    void setText(std::string text);
    const std::string& getText() const { return content; }

private:
    std::string content;
};

/// The caption of a colour key.
using Button = Label;

/// A text that the skin places as a `source`, with a renderer of its choice ("Label" or "RunningTextZel").
using StaticText = Label;

/// A long text, shown one page at a time with a scroll bar. A new text starts at its first page.
class ScrollLabel : public Widget {
public:
    explicit ScrollLabel(std::string text = {});

    void setText(std::string text);
    const std::string& getText() const { return content; }
    void pageUp();
    void pageDown();
    void lastPage();

    bool scrolls() const; ///< Whether the text is longer than a page.
    int firstLine() const { return top; }

private:
    void scrollTo(int line);

    std::string content;
    int top = 0;
};

/// A picture, fitted into its box keeping its shape; `scale="stretch"` in the skin fills the box instead.
class Pixmap : public Widget {
public:
    void setPixmap(Picture to) { picture = std::move(to); }
    void setPixmapFromFile(const std::string& path) { picture = LoadPixmap(path); }
    const Picture& getPixmap() const { return picture; }

private:
    Picture picture;
};

class ProgressBar : public Widget {
public:
    void setValue(int percent) { value = percent; }
    int getValue() const { return value; }

private:
    int value = 0;
};

} // namespace gui
