#pragma once

#include "gui/config.h"
#include "gui/widgets.h"

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace gui {

/// A font of the GUI's skin: "Regular", or "RegularHD", which is drawn 1.5 times as large.
struct gFont {
    std::string name = "Regular";
    int size = 19;
};

inline constexpr unsigned RT_HALIGN_RIGHT = 1;
inline constexpr unsigned RT_VALIGN_CENTER = 2;
inline constexpr unsigned BT_SCALE = 1;
inline constexpr unsigned BT_KEEP_ASPECT_RATIO = 2;

/// One line of text in a row. A width or height of 0 reaches to the row's edge.
struct MultiContentEntryText {
    Point pos{};
    Size size{};
    int font = 0; ///< A number given to `setFont`; any other means the font of the list's skin.
    unsigned flags = 0;
    std::string text{};
    std::optional<Color> color{};
    std::optional<Color> backcolor{};
};

struct MultiContentEntryPixmapAlphaBlend {
    Point pos{};
    Size size{};
    Picture png{};
    unsigned flags = 0;
};

/// One row of a list. Its entries are drawn in order; the key isn't drawn.
struct ListRow {
    std::string key{};
    std::vector<std::variant<MultiContentEntryText, MultiContentEntryPixmapAlphaBlend>> entries{};
};

/// A list of rows with one of them selected, shown a page at a time.
/// `backgroundColorRow` in the skin colours the rows alone, and not the room below them.
class MenuList : public Widget {
public:
    explicit MenuList(std::vector<ListRow> list = {}, bool enableWrapAround = false);

    /// Replaces the rows. The selection keeps its index as far as the new rows reach: an empty list resets it to 0.
    /// `onSelectionChanged` doesn't run.
    void setList(std::vector<ListRow> list);
    /// The same with one plain text a row.
    void setTexts(const std::vector<std::string>& texts);
    const std::vector<ListRow>& list() const { return rows; }
    int count() const { return static_cast<int>(rows.size()); }

    /// Holds over the skin's `itemHeight`.
    void setItemHeight(int height) { fixedHeight = height; }
    int getItemHeight() const;
    void setFont(int number, gFont font) { fonts[number] = std::move(font); }
    gFont getFont(int number) const;

    int getSelectedIndex() const { return selected; }
    int getSelectionIndex() const { return selected; }
    /// An index outside the rows selects the nearest row.
    void moveToIndex(int index);
    void up();
    void down();
    void pageUp();
    void pageDown();

    int rowsPerPage() const;
    bool scrolls() const { return count() > rowsPerPage(); }
    virtual bool selectable() const { return true; }
    /// A remote key that no action map took: the arrows move and page.
    virtual void handleKey(std::string_view key);

    /// Run whenever a move selects another row.
    std::vector<Callback> onSelectionChanged;

private:
    std::vector<ListRow> rows;
    std::map<int, gFont> fonts;
    bool wrapAround;
    int selected = 0;
    int fixedHeight = 0;
};

/// A list whose rows the user ticks.
class SelectionList : public MenuList {
public:
    struct Selection {
        std::string description;
        std::string value;
        int index = 0;
    };

    /// Adds a row, ticked.
    void addSelection(std::string description, std::string value, int index);
    void toggleSelection();    ///< Flips the selected row.
    void toggleAllSelection(); ///< Flips every row.
    /// The ticked rows, in list order.
    std::vector<Selection> getSelectionsList() const;

private:
    void rebuild();

    std::vector<std::pair<Selection, bool>> items;
};

/// Shows the newest `len` texts that were added; nothing is selected in it.
class FIFOList : public MenuList {
public:
    void addItem(std::string text);
    bool selectable() const override { return false; }

    int len = 10;

private:
    std::vector<std::string> items;
};

/// One row of a settings list. The setting must outlive the row.
struct ConfigListEntry {
    std::string label;
    ConfigElement* setting;
};

/// A list of settings; left and right change the selected one.
class ConfigList : public MenuList {
public:
    explicit ConfigList(std::vector<ConfigListEntry> list = {});

    /// Replaces the rows and selects the first.
    void setEntries(std::vector<ConfigListEntry> list);
    void handleKey(std::string_view key) override;

private:
    void rebuild();

    std::vector<ConfigListEntry> entries;
};

} // namespace gui
