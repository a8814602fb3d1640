/*
 * Runs a real HTTP server on the loopback address for tests, and lets them spoil the replies for
 * chosen paths. `DemoServer` passes its calls to a `Service`, which owns the catalogue, the
 * request log and the overrides, while a `Listener` runs the HTTP threads for as long as the
 * server is up. A request is logged, gets a copy of its path's override, and is then answered from
 * a computed or a usual reply, whole or damaged. `mutex` guards the state that tests and HTTP
 * threads share; `switching` guards going up and down, and is taken first where both are needed.
 */
#include "box/server/demo_server.h"

#include "box/server/catalogue.h"
#include "common/text.h"

#include <deque>
#include <httplib.h>
#include <system_error>

namespace box {
namespace {

constexpr const char* host = "127.0.0.1";
constexpr std::string_view base = "/DescargasFirm/Talvoro/";

// Linux lets a second socket bind a port that is taken if both carry this option and neither
// listens yet. The holder and the listener's socket both get it, so the listener can use the
// reserved port.
void shareAddress(int socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

/// A free port, held by a socket that never listens: the system gives it to nobody else while the server is down.
class ReservedPort {
public:
    ReservedPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto* general = reinterpret_cast<sockaddr*>(&address);
        socklen_t size = sizeof address;
        // The address asks for port 0, which lets the system choose one; `getsockname` then writes
        // the choice back into `address`.
        if (bind(holder, general, size) != 0 || getsockname(holder, general, &size) != 0) {
            // Kept before `close`, which may change it. The destructor doesn't run for a
            // constructor that throws, so the socket is closed here.
            const int error = errno;
            close(holder);
            throw std::system_error(error, std::generic_category(), "No port for the demo server");
        }
        // Set after the bind, so it plays no part in the choice of the port.
        shareAddress(holder);
        port = ntohs(address.sin_port);
    }
    ~ReservedPort() { close(holder); }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    int number() const { return port; }

private:
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
};

/// Answers on a port for as long as it lives.
class Listener {
public:
    Listener(int port, httplib::Server::Handler handler) {
        // A stalled or trickled reply occupies a worker until it ends, so several are needed to
        // answer other requests meanwhile.
        http.new_task_queue = [] { return new httplib::ThreadPool(8); };
        http.set_socket_options(shareAddress);
        // Otherwise the single bytes of a trickle could be held back and sent together.
        http.set_tcp_nodelay(true);
        // Stopping waits for every open connection, so none is kept idle for long.
        http.set_keep_alive_max_count(1);
        http.set_keep_alive_timeout(1);
        // Runs before any routing and reports the request as handled, so no routes are registered
        // and unknown paths reach the handler too.
        http.set_pre_routing_handler([handler = std::move(handler)](const auto& request, auto& response) {
            handler(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
        if (!http.bind_to_port(host, port))
            throw std::runtime_error("The demo server can't listen on port " + std::to_string(port));
        thread = std::thread([this] { http.listen_after_bind(); });
        // Until then `stop` would do nothing.
        while (!http.is_running())
            std::this_thread::yield();
    }
    ~Listener() {
        http.stop();
        thread.join();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    httplib::Server http;
    std::thread thread;
};

// Cut breaks off at half the body, Stalled waits there and then sends the rest, Trickled sends
// byte by byte. The endless ones send filler up to a cap, in chunks or under a huge promised
// length.
enum class Delivery { Whole, Cut, Stalled, Trickled, Endless, EndlessWithLength };

/// What a test has asked for one path.
struct Override {
    // Empty for the usual reply. Independent of `delivery`, so a computed reply can be cut or
    // stalled as well.
    std::function<DemoServer::Reply(const DemoServer::Query&)> compute;
    Delivery delivery = Delivery::Whole;
    /// How long a stall lasts, nothing for until `restore`; the gap between the bytes of a trickle.
    std::optional<std::chrono::milliseconds> pause{};
    std::size_t cap = 0; ///< Where an endless reply breaks off.
    int requests = 0;    ///< How many have come since the last change.
};

const char* contentType(std::string_view path) {
    if (path.ends_with(".php"))
        return "text/plain; charset=windows-1252";
    if (path.ends_with(".png"))
        return "image/png";
    return path.ends_with(".jpg") ? "image/jpeg" : "application/octet-stream";
}

} // namespace

class DemoServer::Service {
public:
    Service() { start(); }

    void start() {
        const std::scoped_lock lock(switching);
        if (listener)
            return;
        // Before the listener exists, because a request may arrive at once, and `pause` would fail
        // it while `down` is still set.
        setDown(false);
        listener.emplace(port.number(), [this](const auto& request, auto& response) { serve(request, response); });
    }

    void stop() {
        const std::scoped_lock lock(switching);
        // Wakes the paused replies first. Destroying the listener joins its threads, and a stall
        // without a time limit would keep that waiting for ever.
        setDown(true);
        listener.reset();
    }

    // Takes `mutex` itself, so it must not be called with the lock held.
    Reply usualReply(const std::string& path, const Query& query) {
        const std::scoped_lock lock(mutex);
        auto body = catalogue.answer(path, query);
        // A script's own error is a body with status 200; 404 is for a path that has neither
        // script nor file.
        return body ? Reply{200, std::move(*body)} : Reply{404};
    }

    // Outlives the listeners, so the server comes back on the same port.
    const ReservedPort port;

    std::mutex mutex; ///< Guards the members from here to `down`.
    std::condition_variable changed;
    Catalogue catalogue;
    std::deque<std::string> log;               ///< The last `DemoServer::remembered` requests' targets.
    std::map<std::string, Override> overrides; ///< Only for the paths that a test has asked something for.

private:
    void setDown(bool to) {
        const std::scoped_lock lock(mutex);
        down = to;
        changed.notify_all();
    }

    void serve(const httplib::Request& request, httplib::Response& response) {
        // "/DescargasFirm/Talvoro/updates.php" becomes "updates.php". Whatever lies outside the
        // base gets the empty path.
        const std::string path = request.path.starts_with(base) ? request.path.substr(base.size()) : "";
        const Query query(request.params.begin(), request.params.end());
        Override asked;
        {
            // Held for the log and the copy alone. A computed reply may call back into
            // `DemoServer`, whose methods take this lock, so it must run after the release.
            const std::scoped_lock lock(mutex);
            log.push_back(request.target);
            if (log.size() > remembered)
                log.pop_front();
            if (const auto found = overrides.find(path); found != overrides.end()) {
                ++found->second.requests;
                // Copied after counting, so the copy's number includes this request, and a later
                // `restore` can't pull the override away from under the reply.
                asked = found->second;
            }
        }
        if (asked.delivery == Delivery::Endless || asked.delivery == Delivery::EndlessWithLength)
            return serveEndless(path, asked, response);

        Reply reply = asked.compute ? asked.compute(query) : usualReply(path, query);
        // Otherwise wget would go on trying for minutes.
        if (asked.delivery == Delivery::Cut && !request.ranges.empty())
            reply = {503};
        // Left unset, the status becomes 200, or 206 for a resumed download.
        if (reply.status != 200)
            response.status = reply.status;

        // An empty body has nothing to cut or delay, so it goes out the plain way, as the 503
        // above does.
        if (asked.delivery == Delivery::Whole || reply.body.empty()) {
            response.set_content(reply.body, contentType(path));
            return;
        }
        // Read before the body is moved into the provider.
        const std::size_t size = reply.body.size();
        // The provider is called after this function has returned, so it holds copies of the path
        // and the override, and the body itself. The full size is announced, which lets the client
        // notice a body that ends early.
        response.set_content_provider(
            size, contentType(path),
            [=, this, body = std::move(reply.body)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (asked.delivery == Delivery::Trickled) {
                    // The first byte goes out without a wait, each later one after a gap. Going
                    // down during a gap breaks the reply off.
                    if (offset > 0 && !pause(path, asked))
                        return false;
                    // Once the trickle is no longer asked for, the remaining bytes go out
                    // together.
                    return sink.write(body.data() + offset, stillAsked(path, asked) ? 1 : length);
                }
                // Of 10 bytes, 0 to 4 are sent here, even if the library asks for more at once. At
                // offset 5 a cut returns false, which ends the connection, and a stall waits.
                if (offset < size / 2)
                    return sink.write(body.data() + offset, std::min(length, size / 2 - offset));
                return asked.delivery == Delivery::Stalled && pause(path, asked) &&
                       sink.write(body.data() + offset, length);
            });
    }

    void serveEndless(const std::string& path, const Override& asked, httplib::Response& response) {
        // The first request gets the flood and later ones a 503, so a client that tries again is
        // soon done.
        if (asked.requests > 1) {
            response.status = 503;
            return;
        }
        // The reply is computed with an empty query, and its status is not used.
        const std::string body = (asked.compute ? asked.compute({}) : usualReply(path, {})).body;
        const auto send = [body, cap = asked.cap](std::size_t offset, httplib::DataSink& sink) {
            constexpr std::size_t chunk = 64 << 10;
            if (offset >= cap)
                return false;
            const std::size_t length = std::min(chunk, cap - offset);
            // With a body of 100 bytes and a cap of 100000, the calls send 100, 65536 and 34364
            // bytes, the last two of them filler. At offset 100000 the reply breaks off.
            const std::string bytes = offset < body.size() ? body.substr(offset, length) : std::string(length, 'x');
            return sink.write(bytes.data(), bytes.size());
        };
        if (asked.delivery == Delivery::Endless)
            response.set_chunked_content_provider(contentType(path), send);
        else
            response.set_content_provider(
                std::size_t{1} << 40U, contentType(path),
                [send](std::size_t offset, std::size_t, httplib::DataSink& sink) { return send(offset, sink); });
    }

    /// Waits for as long as `asked` says, without a pause until `restore`, which also ends a pause. False when the
    /// server goes down first.
    bool pause(const std::string& path, const Override& asked) {
        std::unique_lock lock(mutex);
        // Checked under the lock at each wake-up, as `changed` is shared by all paths: a `restore`
        // of another path must not end this pause.
        const auto over = [&] {
            const auto found = overrides.find(path);
            return down || found == overrides.end() || found->second.delivery != asked.delivery;
        };
        if (asked.pause)
            changed.wait_for(lock, *asked.pause, over);
        else
            changed.wait(lock, over);
        // A pause that ran out and one ended by `restore` both count as success, and the reply
        // goes on.
        return !down;
    }

    bool stillAsked(const std::string& path, const Override& asked) {
        const std::scoped_lock lock(mutex);
        const auto found = overrides.find(path);
        return found != overrides.end() && found->second.delivery == asked.delivery;
    }

    // Also under `mutex`. Changing it with the lock held keeps a reply from missing the wake-up
    // between its check and its wait.
    bool down = true;

    std::mutex switching; ///< Guards `listener`.
    // Empty while the server is down. Declared last, so it is destroyed first, while the state
    // that its threads use still exists.
    std::optional<Listener> listener;
};

DemoServer::DemoServer() : service(std::make_unique<Service>()) {}

// Stops first, since a computed reply that is under way may still call this object.
DemoServer::~DemoServer() {
    service->stop();
}

std::string DemoServer::address() const {
    return std::string("http://") + host + ":" + std::to_string(service->port.number());
}

std::vector<std::string> DemoServer::requests(const std::string& part) const {
    const std::scoped_lock lock(service->mutex);
    std::vector<std::string> found;
    std::copy_if(service->log.begin(), service->log.end(), std::back_inserter(found),
                 [&](const std::string& target) { return common::contains(target, part); });
    return found;
}

void DemoServer::forgetRequests() {
    const std::scoped_lock lock(service->mutex);
    service->log.clear();
}

void DemoServer::goDown() {
    service->stop();
}

void DemoServer::comeBack() {
    service->start();
}

void DemoServer::setReply(const std::string& path, Reply reply) {
    // The same reply for any query, kept as a computed one so that `serve` has a single case to
    // handle.
    computeReply(path, [reply = std::move(reply)](const Query&) { return reply; });
}

void DemoServer::computeReply(const std::string& path, std::function<Reply(const Query&)> compute) {
    const std::scoped_lock lock(service->mutex);
    // Creates the override if the path has none, and leaves the delivery of an existing one as it
    // is.
    service->overrides[path].compute = std::move(compute);
}

void DemoServer::cut(const std::string& path) {
    const std::scoped_lock lock(service->mutex);
    service->overrides[path].delivery = Delivery::Cut;
}

void DemoServer::stall(const std::string& path, std::optional<std::chrono::milliseconds> pause) {
    const std::scoped_lock lock(service->mutex);
    service->overrides[path].delivery = Delivery::Stalled;
    service->overrides[path].pause = pause;
}

void DemoServer::trickle(const std::string& path, std::chrono::milliseconds gap) {
    const std::scoped_lock lock(service->mutex);
    service->overrides[path].delivery = Delivery::Trickled;
    service->overrides[path].pause = gap;
}

void DemoServer::endless(const std::string& path, std::size_t cap, bool withLength) {
    const std::scoped_lock lock(service->mutex);
    Override& asked = service->overrides[path];
    asked.delivery = withLength ? Delivery::EndlessWithLength : Delivery::Endless;
    asked.cap = cap;
    // Starts the count anew, so the next request gets the endless reply even if the path was asked
    // for before.
    asked.requests = 0;
}

void DemoServer::restore(const std::string& path) {
    const std::scoped_lock lock(service->mutex);
    // Drops the computed reply, the delivery and the count together. Replies paused on this path
    // find the override gone and go on.
    service->overrides.erase(path);
    service->changed.notify_all();
}

DemoServer::Reply DemoServer::usualReply(const std::string& path, const Query& query) {
    // Not locked here, because the service locks for itself and the mutex can't be taken twice by
    // one thread.
    return service->usualReply(path, query);
}

std::string DemoServer::addEntry(Entry entry, std::string content) {
    const std::scoped_lock lock(service->mutex);
    return service->catalogue.add(std::move(entry), std::move(content));
}

std::vector<Entry> DemoServer::entries() const {
    const std::scoped_lock lock(service->mutex);
    // Returns a copy, made before the lock is released, so the caller can read it while requests
    // go on changing the counters.
    return service->catalogue.entries();
}

void DemoServer::setNews(std::vector<NewsItem> news) {
    const std::scoped_lock lock(service->mutex);
    service->catalogue.setNews(std::move(news));
}

} // namespace box
