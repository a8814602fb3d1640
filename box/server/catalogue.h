#pragma once

#include "box/server/demo_server.h"

#include <optional>
#include <string_view>

namespace box {

/// The built files of the demo, which are linked into the program: catalogue.json and all that is served, by path.
const std::map<std::string, std::string_view>& builtFiles();

/// The demo's content and the server's side of the protocol. Knows nothing of HTTP or threads.
class Catalogue {
public:
    Catalogue();

    /// The body for a path below the server's base, or nothing when there is no such script or file.
    std::optional<std::string> answer(const std::string& path, const DemoServer::Query& query);

    std::string add(Entry entry, std::string content);
    const std::vector<Entry>& entries() const { return listed; }
    void setNews(std::vector<NewsItem> items) { news = std::move(items); }

private:
    class Request;

    // Each gives a reply's text, in UTF-8 and without the success marker.
    std::string listing(const Request& request) const;
    std::optional<std::string> aboutEntry(const Request& request);
    std::string newsText(const Request& request) const;

    std::vector<const Entry*> entriesFor(const Request& request) const;
    std::vector<const Category*> categoriesFor(const Request& request) const;
    const Category& category(const std::string& id) const;
    /// How many entries a category holds, those of its subcategories included.
    int countWithin(const std::string& id) const;
    std::optional<std::string_view> file(const std::string& path) const;

    std::vector<Category> categories;
    std::vector<Entry> listed;
    std::vector<NewsItem> news;
    std::map<std::string, std::string> addedFiles;
};

} // namespace box
