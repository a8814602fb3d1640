#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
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

/// The longest line that either side takes. A reply holds at most a screen's dump or a shell command's output.
inline constexpr std::size_t longestLine = std::size_t{4} << 20U;

/// How deep the objects and arrays of a message go at the most. A dump goes four deep.
inline constexpr int deepestMessage = 8;

/// A line from the other side that is no message: longer than `longestLine`, no JSON object, or nested deeper than
/// `deepestMessage`. Also what a reader throws for a field that isn't as the protocol says.
struct Malformed : std::runtime_error {
    explicit Malformed(const std::string& why) : std::runtime_error(why) {}
};

/// One side of the socket. What comes from the other side is input: a line is bounded, and found in time linear in
/// what was read.
class Channel {
public:
    /// Over `socket`. With `ended`, a descriptor that becomes readable once the other side has ended, such as a pidfd,
    /// the other side counts as gone once that has happened and the socket holds nothing more: another process may
    /// hold the socket too, and keep it from ever saying no more.
    explicit Channel(int socket, int ended = -1) : fd(socket), ended(ended) {}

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

    /// Waits for the next message; nothing once the peer has gone. Throws `Malformed` for a line that is no message.
    std::optional<Message> receive() {
        for (;;) {
            if (const std::size_t end = pending.find('\n', searched); end != std::string::npos) {
                const std::string_view line = std::string_view(pending).substr(start, end - start);
                start = searched = end + 1;
                Message message = parse(line);
                if (start > pending.size() / 2) {
                    pending.erase(0, start);
                    start = searched = 0;
                }
                return message;
            }
            searched = pending.size();
            if (pending.size() - start > longestLine)
                throw Malformed("a line longer than " + std::to_string(longestLine) + " bytes");
            if (!readMore())
                return std::nullopt;
        }
    }

    /// Whether a message has arrived already, so that the socket may have nothing more to say.
    bool hasMessage() const { return pending.find('\n', searched) != std::string::npos; }

private:
    static Message parse(std::string_view line) {
        const auto bounded = [](int depth, Message::parse_event_t, Message&) {
            if (depth > deepestMessage)
                throw Malformed("objects more than " + std::to_string(deepestMessage) + " deep");
            return true;
        };
        Message message = Message::parse(line, bounded, false);
        if (!message.is_object())
            throw Malformed("a line that is no JSON object");
        return message;
    }

    /// False once the peer has gone.
    bool readMore() {
        if (ended >= 0) {
            std::array<pollfd, 2> waiting{pollfd{fd, POLLIN, 0}, pollfd{ended, POLLIN, 0}};
            if (TEMP_FAILURE_RETRY(poll(waiting.data(), waiting.size(), -1)) < 0)
                return false;
            if (waiting[0].revents == 0 && (waiting[1].revents & POLLIN) != 0)
                return false;
        }
        std::array<char, 16384> bytes{};
        const ssize_t count = TEMP_FAILURE_RETRY(read(fd, bytes.data(), bytes.size()));
        if (count <= 0)
            return false;
        pending.append(bytes.data(), count);
        return true;
    }

    int fd;
    int ended;
    std::string pending;
    std::size_t start = 0;    ///< Where the next line begins in `pending`.
    std::size_t searched = 0; ///< Up to where `pending` holds no line end after `start`.
};

} // namespace box
