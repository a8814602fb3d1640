#pragma once

#include <string>

/// What the demo catalogue is made of. All texts are UTF-8; the server turns them into windows-1252 as it answers.
namespace box {

/// A text in both of the catalogue's languages. Without a Spanish form the English one serves.
struct Bilingual {
    std::string en{};
    std::string es{};
};

struct Category {
    std::string id{};
    std::string parent{}; ///< Empty at the top level.
    Bilingual name{};
};

struct Entry {
    std::string id{};
    std::string category = "2"; ///< 2 holds plugins, 6 boot pictures, 9 spinners and 15 picons.
    Bilingual name{};
    std::string file{};              ///< Served under "descargas/".
    std::string picture{};           ///< Served under "capturas/"; empty for none.
    std::string date = "01-06-2025"; ///< By default later than all of the demo's entries, so at the top of Home.
    int likes = 0;
    int downloads = 0;
    std::string version{};
    Bilingual description{};
};

struct NewsItem {
    std::string date{}; ///< Such as "05-03-2025 17:30:00".
    Bilingual category{};
    Bilingual text{};
};

} // namespace box
