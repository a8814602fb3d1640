/*
 * Turns a screen's XML skin into its layout. applySkin parses the text and lets SkinReader set the
 * frame, make an element for each node, apply the attributes to its widget and sort the elements
 * for painting. An element either owns its widget or points to one of the screen's, and may have a
 * source whose text refreshSources fetches before each painting. Malformed numbers, pairs and
 * colours, and unknown widget names, end in a runtime_error, while unknown attributes are passed
 * over.
 */
#include "common/image.h"
#include "common/text.h"
#include "common/translation.h"
#include "gui/system.h"
#include "look.h"

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>
#include <stdexcept>

namespace gui {
namespace {

int number(const std::string& text) {
    const auto value = common::parseInteger(text);
    if (!value)
        throw std::runtime_error("skin: \"" + text + "\" is no number");
    return static_cast<int>(*value);
}

// Exactly two pieces are accepted: "10, 20" gives "10" and "20", while "10" and "1,2,3" throw.
std::pair<std::string, std::string> halves(std::string_view text, std::string_view separator) {
    const auto pieces = common::split(text, separator);
    if (pieces.size() != 2)
        throw std::runtime_error("skin: \"" + std::string(text) + "\" is no pair");
    return {common::trim(pieces[0]), common::trim(pieces[1])};
}

// Serves both directions; "left", "top" and unknown words all give Start.
Align alignment(std::string_view word) {
    return word == "center" ? Align::Center : word == "right" || word == "bottom" ? Align::End : Align::Start;
}

RunningText runningText(const std::string& options) {
    RunningText running;
    for (const auto& [name, value] :
         {std::pair{",startdelay=", &running.startdelay}, std::pair{",steptime=", &running.steptime},
          std::pair{",pause=", &running.pause}, std::pair{",backtime=", &running.backtime}}) {
        // The comma put in front lets the first option match as well, since each name begins with
        // one. An absent or unreadable value compares as not above 0, so it keeps the default, as
        // do 0 and negative numbers; steptime and backtime are divisors when the text is drawn.
        if (const auto given = common::parseInteger(common::devStrTm("," + options, name, ",")); given > 0)
            *value = static_cast<int>(*given);
    }
    return running;
}

/// Reads one skin. The GUI's own skins say scalable="1": they are written for the small layout and serve both.
class SkinReader {
public:
    SkinReader(Screen& screen, pugi::xml_node root)
        : screen(screen), root(root), scalable(root.attribute("scalable").as_bool()) {}

    void read() const {
        Layout& layout = screen.layout();
        const auto [x, y] = halves(root.attribute("position").as_string("center,center"), ",");
        // These flags must be set before resize, which works out the position of a centred frame
        // from its size. Until then a centred coordinate is just 0.
        layout.centredX = x == "center";
        layout.centredY = y == "center";
        layout.frame.x = layout.centredX ? 0 : pixels(x);
        layout.frame.y = layout.centredY ? 0 : pixels(y);
        // The size has no default: without it the text is no pair, and reading throws.
        const Point size = point(root.attribute("size").value());
        layout.resize({size.x, size.y});
        const std::string_view flags = root.attribute("flags").value();
        layout.border = !common::contains(flags, "wfNoBorder");
        layout.modal = layout.overlay = common::contains(flags, "wfModal");
        layout.background = parseColor(root.attribute("backgroundColor").as_string("background"));
        // A title that the screen has already set wins over the skin's.
        if (screen.getTitle().empty())
            screen.setTitle(common::translate(root.attribute("title").value()));

        for (const pugi::xml_node node : root.children()) {
            // The reference holds only until the next element is added, which may move them all.
            Element& element = layout.elements.emplace_back(makeElement(node));
            for (const pugi::xml_attribute attribute : node.attributes())
                apply(*element.widget, attribute.name(), attribute.value());
        }
        // Later elements are painted over earlier ones. The stable sort keeps the skin's order
        // among equal zPositions.
        std::stable_sort(layout.elements.begin(), layout.elements.end(), [](const Element& one, const Element& other) {
            return one.widget->look().zPosition < other.widget->look().zPosition;
        });
    }

private:
    // Scaling happens here, for positions, sizes and item heights; zPosition and the border's
    // width use number and stay as written.
    int pixels(const std::string& text) const { return scalable ? common::fhd(number(text)) : number(text); }

    Point point(const std::string& text) const {
        const auto [x, y] = halves(text, ",");
        return {pixels(x), pixels(y)};
    }

    Element makeElement(pugi::xml_node node) const {
        const std::string_view tag = node.name();
        Element element;
        // The source attribute goes before name if a node has both.
        element.name = node.attribute("source").as_string(node.attribute("name").value());
        if (tag == "ePixmap") {
            element.owned = std::make_unique<Pixmap>();
        } else if (tag == "eLabel") {
            element.owned = std::make_unique<Label>();
        } else if (Widget* const widget = screen.find(element.name)) {
            element.widget = widget;
        } else {
            element.source = source(element.name, node.child("convert"));
            element.owned = std::make_unique<Label>();
        }
        if (element.owned)
            element.widget = element.owned.get();
        return element;
    }

    std::function<std::string()> source(const std::string& name, pugi::xml_node converter) const {
        // The function keeps a reference to the screen and must not outlive it; it is stored in an
        // element of that screen's layout.
        if (name == "Title")
            return [&screen = screen] { return screen.getTitle(); };
        if (name == "global.CurrentTime" && converter.attribute("type").value() == std::string_view("zelSysInfo"))
            return imageVersionText;
        if (name.starts_with("session.")) {
            // The key is what follows the first dot: "session.news" gives "news". It is looked up
            // at each call, so an entry may come or go later, and an absent one gives an empty
            // text.
            return [&sources = screen.session.screen, key = name.substr(name.find('.') + 1)] {
                const auto found = sources.find(key);
                return found == sources.end() ? "" : found->second->text();
            };
        }
        // A misspelt name in a skin thus shows as soon as the skin is applied.
        throw std::runtime_error("skin: " + screen.skinName + " has no widget \"" + name + "\"");
    }

    static std::string imageVersionText() {
        const auto version = common::imageVersion();
        return version ? "Talvoro " + *version : "Talvoro";
    }

    void apply(Widget& widget, std::string_view name, const std::string& value) const {
        Look& look = widget.look();
        if (name == "position") {
            widget.move(point(value));
        } else if (name == "size") {
            const Point size = point(value);
            widget.resize({size.x, size.y});
        } else if (name == "zPosition") {
            look.zPosition = number(value);
        } else if (name == "font") {
            const auto [face, size] = halves(value, ";");
            // The size is passed on as written, even in a scalable skin; only the face changes.
            look.font = {scalable ? common::fontHD(face) : face, number(size)};
        } else if (name == "foregroundColor") {
            look.foreground = parseColor(value);
        } else if (name == "backgroundColor") {
            look.background = parseColor(value);
        } else if (name == "foregroundColorSelected") {
            look.foregroundSelected = parseColor(value);
        } else if (name == "backgroundColorSelected") {
            look.backgroundSelected = parseColor(value);
        } else if (name == "backgroundColorRow") {
            look.backgroundRow = parseColor(value);
        } else if (name == "shadowColor") {
            look.shadow = parseColor(value);
        } else if (name == "shadowOffset") {
            look.shadowOffset = point(value);
        } else if (name == "borderColor") {
            look.border = parseColor(value);
        } else if (name == "borderWidth") {
            look.borderWidth = number(value);
        } else if (name == "halign") {
            look.halign = alignment(value);
        } else if (name == "valign") {
            look.valign = alignment(value);
        } else if (name == "noWrap") {
            look.noWrap = value == "1";
        } else if (name == "transparent") {
            look.transparent = value == "1";
        } else if (name == "scale") {
            look.stretch = value == "stretch";
        } else if (name == "scrollbarMode") {
            look.scrollBar = value != "showNever";
        } else if (name == "itemHeight") {
            look.itemHeight = pixels(value);
        } else if (name == "options") {
            // The mere presence of options makes a label run, even if none of them can be read.
            look.running = runningText(value);
        } else if (auto* label = dynamic_cast<Label*>(&widget); label && name == "text" && label->getText().empty()) {
            label->setText(value);
        } else if (auto* picture = dynamic_cast<Pixmap*>(&widget); picture && name == "pixmap") {
            // A path from the root is used as it is, and others are resolved in the skin's scope.
            picture->setPixmapFromFile(value.starts_with('/') ? value : resolveFilename(SCOPE_SKIN, value));
        }
    }

    Screen& screen;
    pugi::xml_node root;
    bool scalable;
};

} // namespace

Color parseColor(std::string_view text) {
    static const std::map<std::string_view, Color> named{{"background", theme::background},
                                                         {"foreground", theme::foreground},
                                                         {"accent", theme::accent},
                                                         {"selection", theme::selection},
                                                         {"black", 0x000000},
                                                         {"white", 0xffffff},
                                                         {"grey", 0x8a93a3}};
    // Names go first; anything else must be "#" and hexadecimal digits.
    if (const auto found = named.find(text); found != named.end())
        return found->second;
    Color color = 0;
    const char* const end = text.data() + text.size();
    // The digits must reach the end of the text: "#ff8000" gives 0xff8000, while "#12g" stops at
    // the g and throws.
    if (!text.starts_with('#') || std::from_chars(text.data() + 1, end, color, 16).ptr != end)
        throw std::runtime_error("skin: \"" + std::string(text) + "\" is no colour");
    return color;
}

void Layout::resize(Size size) {
    // A centred frame is placed anew for each size: 800 on a desktop 1280 wide starts at 240.
    // Otherwise the corner stays where it was.
    frame = {centredX ? (getDesktop().width - size.width) / 2 : frame.x,
             centredY ? (getDesktop().height - size.height) / 2 : frame.y, size.width, size.height};
}

void Layout::refreshSources() const {
    for (const Element& element : elements) {
        // The cast holds because makeElement gives a source only to an element that owns a Label.
        if (element.source)
            static_cast<Label*>(element.widget)->setText(element.source());
    }
}

void applySkin(Screen& screen) {
    pugi::xml_document document;
    // The parser's result is false on an error, and the skin's name goes into the message to tell
    // which screen failed.
    if (const auto parsed = document.load_string(screen.layout().skin.c_str()); !parsed)
        throw std::runtime_error("skin of " + screen.skinName + ": " + parsed.description());
    SkinReader(screen, document.child("screen")).read();
}

} // namespace gui
