#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

/// How the world outside talks to the GUI inside the box: one JSON object a line over a socket, and the picture in
/// shared memory. The first request is "boot"; each has one reply, which holds "error" if it failed. In real time
/// requests get no replies, and the GUI sends one line for each new picture instead.
namespace box {

using Message = nlohmann::ordered_json;

inline constexpr int controlFd = 3;
inline constexpr int frameFd = 4;

/// The GUI's exit statuses, besides 0 when its socket is closed.
inline constexpr int rebootStatus = 42;
inline constexpr int restartStatus = 43;

inline std::string toLine(const Message& message) {
    return message.dump(-1, ' ', false, Message::error_handler_t::replace);
}

class Channel {
public:
    explicit Channel(int socket) : fd(socket) {}

    /// A peer that has gone shows at the next `receive`.
    void send(const Message& message) const {
        const std::string line = toLine(message) + "\n";
        for (std::string_view rest = line; !rest.empty();) {
            const ssize_t sent = TEMP_FAILURE_RETRY(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL));
            if (sent <= 0)
                return;
            rest.remove_prefix(sent);
        }
    }

    /// Waits for the next message; nothing once the peer has gone.
    std::optional<Message> receive() {
        while (!hasMessage()) {
            std::array<char, 16384> bytes{};
            const ssize_t count = TEMP_FAILURE_RETRY(read(fd, bytes.data(), bytes.size()));
            if (count <= 0)
                return std::nullopt;
            pending.append(bytes.data(), count);
        }
        const std::size_t end = pending.find('\n');
        Message message = Message::parse(pending.substr(0, end));
        pending.erase(0, end + 1);
        return message;
    }

    /// Whether a message has arrived already, so that the socket may have nothing more to say.
    bool hasMessage() const { return pending.find('\n') != std::string::npos; }

private:
    int fd;
    std::string pending;
};

} // namespace box
