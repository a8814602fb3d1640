#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

/// A setting. It may stand alone, and is then never stored, or be declared in the settings tree.
class ConfigElement {
public:
    virtual ~ConfigElement() = default;

    /// The value as the settings file holds it.
    virtual std::string getValue() const = 0;
    /// Takes a value in that form; one that the setting can't hold changes nothing.
    virtual void setValue(std::string_view text) = 0;
    /// The value as a settings list shows it.
    virtual std::string getText() const { return getValue(); }
    /// Moves to the next (1) or the previous (-1) choice.
    virtual void step(int /*direction*/) {}
};

class ConfigYesNo : public ConfigElement {
public:
    explicit ConfigYesNo(bool byDefault) : value(byDefault) {}

    std::string getValue() const override;
    void setValue(std::string_view text) override;
    std::string getText() const override;
    void step(int direction) override;

    bool value;
};

using ConfigBoolean = ConfigYesNo;

class ConfigSelection : public ConfigElement {
public:
    struct Choice {
        std::string value;
        std::string text;
    };

    /// A default that isn't among the choices gives the first choice.
    ConfigSelection(std::string_view byDefault, std::vector<Choice> choices);

    std::string getValue() const override { return value; }
    void setValue(std::string_view text) override;
    std::string getText() const override;
    void step(int direction) override;

    std::string value;

private:
    std::vector<Choice> offered;
};

class ConfigText : public ConfigElement {
public:
    explicit ConfigText(std::string byDefault) : value(std::move(byDefault)) {}

    std::string getValue() const override { return value; }
    void setValue(std::string_view text) override { value = text; }

    std::string value;
};

/// The settings tree. Keys are whole dotted names, such as "config.misc.firstrun". The image itself declares
/// config.misc.firstrun, config.misc.picon_path, config.misc.epgcache_filename and config.osd.language.
namespace config {

/// The entry of that key, or null.
ConfigElement* find(std::string_view key);

/// Puts an entry into the tree, which owns it from then on, and gives it its stored value. A key that is taken keeps
/// its entry. Returns the entry that the tree holds.
ConfigElement& attach(const std::string& key, std::unique_ptr<ConfigElement> entry);

template <class Entry>
Entry& declare(const std::string& key, Entry entry) {
    return dynamic_cast<Entry&>(attach(key, std::make_unique<Entry>(std::move(entry))));
}

/// Whether the entry's value differs from the one last loaded or saved.
bool isChanged(const std::string& key);

/// Writes this one entry into the settings file, leaving every other line as it is. False when that failed.
[[nodiscard]] bool save(const std::string& key);

} // namespace config
} // namespace gui
