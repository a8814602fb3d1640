#pragma once

#include <string>
#include <vector>

namespace descargas {

/// The way to a place in the catalogue: the name and the folder id of each level. It is empty at Home.
class Breadcrumb {
public:
    /// The list of categories, where the way to every folder begins.
    static Breadcrumb categories();

    /// Goes to the place with that id, navigation code or search term. A `title` that equals `text` stays on the level.
    void open(const std::string& folder, const std::string& title);

    /// The names, joined as the listings expect them.
    std::string text() const;
    /// The id of the place; empty at Home.
    std::string folder() const { return ids.empty() ? "" : ids.back(); }
    std::size_t depth() const { return ids.size(); }

    bool operator==(const Breadcrumb&) const = default;

private:
    std::vector<std::string> ids;
    std::vector<std::string> names;
};

/// A breadcrumb's text as a title shows it, such as " :: Categories >> Skins".
std::string formateatitulo(std::string texto);

} // namespace descargas
