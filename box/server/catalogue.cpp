/*
 * Answers the requests of the demo's protocol from a catalogue held in memory, which is read from
 * the built catalogue.json on construction. `answer` wraps the query in a `Request`, lets the
 * script's name choose between news, details and a listing, then turns the UTF-8 text into
 * windows-1252 and adds the success marker; other paths give a file's bytes unchanged. Likes,
 * downloads, added entries and new news change what later answers say. Nothing here locks, so
 * whoever shares a catalogue between threads must let one call in at a time.
 */
#include "box/server/catalogue.h"

#include "box/server/encoding.h"
#include "common/text.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace box {

// In catalogue.json a text is a string, or a pair of the English and the Spanish form.
void from_json(const nlohmann::json& json, Bilingual& text) {
    text = json.is_array() ? Bilingual{json.at(0), json.at(1)} : Bilingual{json};
}

void from_json(const nlohmann::json& json, Category& category) {
    // A category without "parent" gets an empty one, which puts it at the top level; a missing
    // "id" or "name" throws.
    category = {json.at("id"), json.value("parent", ""), json.at("name")};
}

void from_json(const nlohmann::json& json, NewsItem& item) {
    item = {json.at("date"), json.at("category"), json.at("text")};
}

namespace {

// These limits hold for Home and for a search. The listing of a single category is not shortened.
constexpr std::size_t homeEntries = 25;
constexpr std::size_t searchResults = 60;

// The key "id" with the value "7" gives ".id:|:7:|:". The value isn't escaped, so it must not
// contain the separator itself.
std::string field(const std::string& key, const std::string& value) {
    return "." + key + ":|:" + value + ":|:";
}

/// A date "%d-%m-%Y", with or without a time after it, turned round so that earlier ones sort first.
std::string sortable(const std::string& date) {
    if (date.size() < 10)
        return {};
    // "05-03-2025 17:30:00" becomes "20250305 17:30:00". A date without a time sorts before the
    // same day with one, and a text too short for a date sorts before both.
    return date.substr(6, 4) + date.substr(3, 2) + date.substr(0, 2) + date.substr(10);
}

} // namespace

class Catalogue::Request {
public:
    explicit Request(const DemoServer::Query& query) : fields(query) {}

    bool has(const std::string& key) const { return fields.contains(key); }
    // A missing key reads as an empty text, so `has` is needed to tell it from a key sent without
    // a value.
    std::string operator[](const std::string& key) const { return has(key) ? fields.at(key) : ""; }
    bool isHome() const { return !has("buscar") && !has("categoria"); }

    /// A text in the language asked for, which is Spanish unless the request says otherwise.
    std::string say(const Bilingual& text) const {
        return (*this)["idioma"] == "en" || text.es.empty() ? text.en : text.es;
    }

    bool finds(const Bilingual& name) const { return common::contains(folded(say(name)), folded((*this)["buscar"])); }

private:
    // Refers to the caller's query, which must outlive the request. In `answer` it does, as the
    // request is local to the call.
    const DemoServer::Query& fields;
};

Catalogue::Catalogue() {
    const auto data = nlohmann::json::parse(builtFiles().at("catalogue.json"));
    data.at("categories").get_to(categories);
    data.at("news").get_to(news);
    for (const auto& entry : data.at("entries")) {
        // An entry takes its preview type, version and description from its kind. A kind that
        // isn't in the file throws, so the catalogue is not built.
        const auto& kind = data.at("kinds").at(entry.at("kind").get<std::string>());
        const std::string fileName = entry.at("file");
        const std::string preview = kind.at("preview");
        // The preview is the new ending: "a.ipk" with "png" gives "a.png". An empty preview means
        // that there is no picture.
        listed.push_back({.id = entry.at("id"),
                          .category = entry.at("category"),
                          .name = entry.at("name"),
                          .file = fileName,
                          .picture = preview.empty() ? "" : fileName.substr(0, fileName.rfind('.') + 1) + preview,
                          .date = entry.at("date"),
                          .likes = entry.at("likes"),
                          .downloads = entry.at("downloads"),
                          .version = kind.at("version"),
                          .description = kind.at("description")});
    }
}

std::optional<std::string> Catalogue::answer(const std::string& path, const DemoServer::Query& query) {
    const Request request(query);
    std::optional<std::string> text;
    if (path == "updates.php")
        text = newsText(request);
    else if (path == "datosg.php")
        text = request.has("plugin") ? aboutEntry(request) : listing(request);
    else
        return std::optional<std::string>(file(path));
    // Without a text the script still answers, with an error marker as its body. An empty optional
    // is returned solely for a file that doesn't exist.
    return text ? toWindows1252(*text) + "\n[*ok*]" : "[*error*]";
}

std::string Catalogue::add(Entry entry, std::string content) {
    // Counts on from the present size: with 40 entries listed the new one gets "1040".
    if (entry.id.empty())
        entry.id = std::to_string(1000 + listed.size());
    // `file` looks here before it looks among the built files, so an added file takes the place of
    // a built one of the same path.
    addedFiles["descargas/" + entry.file] = std::move(content);
    return listed.emplace_back(std::move(entry)).id;
}

std::string Catalogue::listing(const Request& request) const {
    std::string text = ".categorias:|:";
    // Categories come first, then entries, each part with its own end marker. Both parts are
    // chosen by the same request.
    const auto folders = categoriesFor(request);
    for (const Category* folder : folders) {
        text += "\n" + field("id", folder->id) + field("nombre", request.say(folder->name)) +
                field("numero", std::to_string(countWithin(folder->id)));
    }
    // The end marker begins with the separator that closes the last field.
    text += folders.empty() ? "\n:|:.categoriasfin:|:" : ".categoriasfin:|:";
    for (const Entry* entry : entriesFor(request)) {
        text += "\n" + field("id", entry->id) + field("nlikes", std::to_string(entry->likes)) +
                field("nombre", request.say(entry->name)) +
                field("carpeta", request.say(category(entry->category).name)) + field("archivo", entry->file) +
                field("fecha", entry->date) + field("ndescargas", std::to_string(entry->downloads)) +
                field("tamano", std::to_string(file("descargas/" + entry->file).value_or("").size())) +
                field("idcat", entry->category);
    }
    return text + ".categoriasfin2:|:";
}

std::vector<const Category*> Catalogue::categoriesFor(const Request& request) const {
    // Absent on Home, which leaves the parent empty and so selects the top level.
    std::string parent = request["categoria"];
    // The plugin's own codes for the category list and for one level back, sent when it has nothing cached.
    if (parent == "-2" || parent == "0")
        parent.clear();
    std::vector<const Category*> found;
    for (const Category& folder : categories) {
        // A search looks at the names of all categories, whatever their level; otherwise the
        // direct children of the parent are listed.
        if (request.has("buscar") ? request.finds(folder.name) : folder.parent == parent)
            found.push_back(&folder);
    }
    return found;
}

std::vector<const Entry*> Catalogue::entriesFor(const Request& request) const {
    const bool search = request.has("buscar");
    std::vector<const Entry*> found;
    for (const Entry& entry : listed) {
        if (request.isHome() || (search ? request.finds(entry.name) : entry.category == request["categoria"]))
            found.push_back(&entry);
    }

    const std::string order = request["ordenar"];
    // Stable, so entries that compare equal keep the catalogue's order. An unknown or missing
    // order falls through to the date, newest first.
    std::stable_sort(found.begin(), found.end(), [&](const Entry* a, const Entry* b) {
        if (order == "nombre")
            return folded(request.say(a->name)) < folded(request.say(b->name));
        if (order == "descargas")
            return a->downloads > b->downloads;
        if (order == "likes")
            return a->likes > b->likes;
        return sortable(a->date) > sortable(b->date);
    });

    // Cut after sorting, so that what remains is the top of the chosen order and not the first
    // entries of the file.
    if (search || request.isHome())
        found.resize(std::min(found.size(), search ? searchResults : homeEntries));
    return found;
}

std::optional<std::string> Catalogue::aboutEntry(const Request& request) {
    const std::string id = request["plugin"];
    const auto entry = std::find_if(listed.begin(), listed.end(), [&](const Entry& each) { return each.id == id; });
    if (entry == listed.end())
        return std::nullopt;

    // The counters are changed in the catalogue itself, before the reply is written, so the reply
    // already includes this like or download.
    if (request["like"] == "1")
        ++entry->likes;
    if (request["descarga"] == "1")
        ++entry->downloads;
    // The key alone is enough for this short reply: "like" with a value other than "1" reads the
    // counters without raising them.
    if (request.has("like") || request.has("descarga") || request.has("carpeta"))
        return "*.nlikes*" + std::to_string(entry->likes) + "_0*.ndescargas*" + std::to_string(entry->downloads) + "*";

    // The request for details names no language, so they come in both.
    const auto both = [](const Bilingual& text, const char* between) {
        return text.es.empty() ? text.en : text.en + between + text.es;
    };
    return field("categoria", both(category(entry->category).name, " / ")) + field("version", entry->version) +
           field("idioma", "English, Español") + field("versionzel", "7.x") + field("imagen", entry->picture) +
           field("modelos", "Demo receiver") + field("descripcion", both(entry->description, "\n\n"));
}

std::string Catalogue::newsText(const Request& request) const {
    const bool simple = request.has("simple");
    std::vector<NewsItem> items;
    // Strictly later, so a client that sends the date of its newest item doesn't get that item
    // again. Without "fecha" the limit is empty, and each item with a full date passes.
    std::copy_if(news.begin(), news.end(), std::back_inserter(items),
                 [&](const NewsItem& item) { return !simple || sortable(item.date) > sortable(request["fecha"]); });
    std::stable_sort(items.begin(), items.end(),
                     [](const NewsItem& a, const NewsItem& b) { return sortable(a.date) > sortable(b.date); });

    const bool withDays = !simple || request.has("titulos");
    std::string text;
    std::string day;
    std::string heading;
    for (const NewsItem& item : items) {
        if (withDays && item.date.substr(0, 10) != day) {
            day = item.date.substr(0, 10);
            // Forgotten with each new day, so that a category which goes on from the day before
            // gets its heading again.
            heading.clear();
            text += (text.empty() ? "------ " : "\n------ ") + day + " ------\n";
        }
        if (request.say(item.category) != heading) {
            heading = request.say(item.category);
            text += "*" + heading + "*\n";
        }
        text += "  " + request.say(item.text) + "\n";
    }
    // The items are sorted by now, so the first has the newest date. "x" stands for no items, also
    // when a simple request finds nothing newer.
    return text + ".lastupdate[*" + (items.empty() ? "x" : items.front().date) + "*]";
}

const Category& Catalogue::category(const std::string& id) const {
    // Static, since a reference to it is returned. Its name is empty, so an entry with an unknown
    // category is still listed.
    static const Category unknown;
    const auto found =
        std::find_if(categories.begin(), categories.end(), [&](const Category& each) { return each.id == id; });
    return found == categories.end() ? unknown : *found;
}

// Adds up the whole tree below: 3 entries of its own and a child with 2 make 5. The parents must
// form no loop, or this would not end.
int Catalogue::countWithin(const std::string& id) const {
    int count = 0;
    for (const Entry& entry : listed)
        count += entry.category == id ? 1 : 0;
    for (const Category& child : categories)
        count += child.parent == id ? countWithin(child.id) : 0;
    return count;
}

// The view points into the stored content and holds until that file is replaced, so it is to be
// used or copied at once.
std::optional<std::string_view> Catalogue::file(const std::string& path) const {
    if (const auto added = addedFiles.find(path); added != addedFiles.end())
        return added->second;
    if (const auto built = builtFiles().find(path); built != builtFiles().end())
        return built->second;
    return std::nullopt;
}

} // namespace box
