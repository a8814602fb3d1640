#pragma once

#include "box/server/content.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace box {

/// The catalogue server of the demo, with the content of data/catalogue.json. It answers on a free loopback port, on
/// threads of its own, from its construction to its destruction. Votes and downloads are counted in memory.
///
/// Beyond `address`, the methods are for tests, and may be called from any thread. A `path` is what follows
/// "/DescargasFirm/Talvoro/", decoded and without the query: "datosg.php", "updates.php", "descargas/my skin.tar",
/// "capturas/a.png", "screenshd/skin_list.conf".
class DemoServer {
public:
    struct Reply {
        int status = 200;
        std::string body{}; ///< Sent byte for byte.
    };
    /// A request's query fields, decoded.
    using Query = std::map<std::string, std::string>;

    DemoServer();
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    /// Such as "http://127.0.0.1:40123".
    std::string address() const;

    /// How many of the latest requests the server remembers: whoever reaches the port sends as many as they like.
    static constexpr std::size_t remembered = 500;

    /// The targets of the latest requests that hold `part`, as they were sent: "/DescargasFirm/Talvoro/datosg.php?…".
    std::vector<std::string> requests(const std::string& part = {}) const;
    void forgetRequests();

    /// While the server is down, connections are refused. It keeps its port and its content.
    void goDown();
    void comeBack();

    /// From now on `path` gets this reply.
    void setReply(const std::string& path, Reply reply);
    /// The same with a reply made for each request, on a server thread. It may call `usualReply`.
    void computeReply(const std::string& path, std::function<Reply(const Query&)> compute);
    /// Replies for `path` break off half-way, and an attempt to resume them is refused.
    void cut(const std::string& path);
    /// Replies for `path` fall silent half-way, with the connection open, until `restore`, or for `pause` if given.
    void stall(const std::string& path, std::optional<std::chrono::milliseconds> pause = {});
    /// Replies for `path` come a byte at a time, `gap` apart, until `restore`.
    void trickle(const std::string& path, std::chrono::milliseconds gap);
    /// Replies for `path` are what they would be followed by bytes without end, as from a broken server or proxy: with
    /// no length, or with a false one of 1 TiB. Each breaks off after `cap` bytes, and only the first request is
    /// answered.
    void endless(const std::string& path, std::size_t cap, bool withLength = false);
    /// Undoes the six above for `path`. A stalled or trickling reply goes on at once.
    void restore(const std::string& path);

    /// What the catalogue itself answers.
    Reply usualReply(const std::string& path, const Query& query = {});

    /// Lists an entry whose file holds `content`, and gives its id: a free one, unless it has its own.
    std::string addEntry(Entry entry, std::string content);
    /// All entries, with their counts as they stand.
    std::vector<Entry> entries() const;
    /// Replaces the news.
    void setNews(std::vector<NewsItem> news);

private:
    class Service;
    std::unique_ptr<Service> service;
};

} // namespace box
