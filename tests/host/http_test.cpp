#include "gui/system.h"

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Pieces = std::vector<std::string>;

/// Asks a server that sends a reply on each connection in turn, with a tenth of a second before each of its pieces.
std::optional<std::string> ask(const std::vector<Pieces>& replies, const gui::HttpLimits& limits) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t length = sizeof address;
    auto* const name = reinterpret_cast<sockaddr*>(&address);
    EXPECT_TRUE(bind(listener, name, length) == 0 && listen(listener, 1) == 0 &&
                getsockname(listener, name, &length) == 0);
    std::thread server([&] {
        for (const Pieces& reply : replies) {
            const int client = accept(listener, nullptr, nullptr);
            std::array<char, 4096> request{};
            recv(client, request.data(), request.size(), 0);
            for (const std::string& piece : reply) {
                std::this_thread::sleep_for(100ms);
                send(client, piece.data(), piece.size(), MSG_NOSIGNAL);
            }
            close(client);
        }
    });
    auto body = gui::httpGet("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), limits);
    shutdown(listener, SHUT_RDWR);
    server.join();
    close(listener);
    return body;
}

/// Eight times `middle` between the other two: with the empty text, a silence.
Pieces slowly(const std::string& first, const std::string& middle, const std::string& last) {
    Pieces pieces(8, middle);
    pieces.insert(pieces.begin(), first);
    pieces.push_back(last);
    return pieces;
}

const std::string ok = "HTTP/1.0 200 OK\r\n";
const std::string moved = "HTTP/1.1 302 Found\r\nLocation: /next\r\nConnection: close\r\n\r\n";

TEST(Http, EachWaitHasTheWholeTimeOutButTheRequestHasAnEnd) {
    const Pieces whole{ok + "\r\nbody"};
    const Pieces redirect{"", moved};
    for (const auto& replies : std::vector<std::vector<Pieces>>{{slowly(ok, "A: b\r\n", "\r\nbody")},
                                                                {slowly(ok + "A: ", "b", "\r\n\r\nbody")},
                                                                {slowly(ok + "\r\n", " ", "body")},
                                                                {redirect, redirect, redirect, redirect, whole}}) {
        SCOPED_TRACE(replies[0][0]);
        EXPECT_THAT(ask(replies, {600ms, 60s, 100}), testing::Optional(testing::EndsWith("body")));
        EXPECT_EQ(ask(replies, {60s, 300ms, 100}), std::nullopt);
    }
}

TEST(Http, ASilenceALargeBodyOrAnotherProtocolIsNoAnswer) {
    EXPECT_EQ(ask({slowly("", "", ok + "\r\nbody")}, {200ms, 60s, 100}), std::nullopt);
    EXPECT_EQ(ask({slowly(ok + "\r\nbo", "", "dy")}, {200ms, 60s, 100}), std::nullopt);
    EXPECT_EQ(ask({{ok + "\r\nbo", "dy"}}, {60s, 60s, 4}), "body");
    EXPECT_EQ(ask({{ok + "\r\nbo", "dy"}}, {60s, 60s, 3}), std::nullopt);
    EXPECT_EQ(gui::httpGet("file:///etc/hostname", {60s, 60s, 100}), std::nullopt);
}

} // namespace
