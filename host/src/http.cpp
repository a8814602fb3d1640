/*
 * Fetches a resource over HTTP or HTTPS into memory and blocks until that is done. httpGet()
 * prepares the transfer, perform() drives it and receive() gathers the body. Size, total time and
 * silence on the socket each have a limit. Any failure gives nullopt, never a part of the body.
 */
#include "gui/system.h"

#include <curl/curl.h>
#include <memory>

namespace gui {
namespace {

struct Body {
    std::size_t limit;
    std::string bytes{};
};

std::size_t receive(char* bytes, std::size_t /*one*/, std::size_t count, void* context) {
    auto& body = *static_cast<Body*>(context);
    // Returning less than `count` makes curl abort the transfer. With a limit of 100 and 90 bytes
    // held, 20 more are refused.
    if (body.bytes.size() + count > body.limit)
        return 0;
    body.bytes.append(bytes, count);
    return count;
}

/// Runs a transfer until it ends, or nothing has happened on its socket for `wait`. True when it has ended well.
/// The socket is watched because no callback hears of a part of a header, or of a redirect's body.
bool perform(CURL* curl, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> handle(curl_multi_init(), curl_multi_cleanup);
    CURLM* const multi = handle.get();
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return false;
    auto deadline = Clock::now() + wait;
    int running = 0;
    while (curl_multi_perform(multi, &running) == CURLM_OK && running > 0) {
        // Rounded up, so that a remainder of 0.4 ms still waits 1 ms instead of counting as run
        // out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int events = 0;
        if (left <= 0 || curl_multi_poll(multi, nullptr, 0, static_cast<int>(left), &events) != CURLM_OK)
            break;
        if (events > 0)
            deadline = Clock::now() + wait;
    }
    int queued = 0;
    // A transfer that was given up has left no message, so `ending` is null. The result must be
    // read before the handle is removed, which invalidates the message.
    const CURLMsg* const ending = curl_multi_info_read(multi, &queued);
    const bool succeeded = ending && ending->data.result == CURLE_OK;
    curl_multi_remove_handle(multi, curl);
    return succeeded;
}

} // namespace

std::optional<std::string> httpGet(const std::string& url, const HttpLimits& limits) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    CURL* const curl = handle.get();
    if (!curl)
        return std::nullopt;
    Body body{limits.bytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // A status of 400 or above counts as a failure, so an error page isn't taken for the content.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (!perform(curl, limits.wait))
        return std::nullopt;
    return std::move(body.bytes);
}

} // namespace gui
