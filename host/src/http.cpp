#include "gui/system.h"

#include <curl/curl.h>
#include <memory>

namespace gui {
namespace {

using Clock = std::chrono::steady_clock;

/// Far more than any catalogue page, and little enough that an endless reply can't use up a receiver's memory.
constexpr std::size_t largestReply = std::size_t{16} << 20U;

struct Transfer {
    std::chrono::milliseconds timeout;
    Clock::time_point lastData = Clock::now();
    std::string body{};
};

std::size_t receive(char* bytes, std::size_t /*one*/, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.body.size() + count > largestReply)
        return 0;
    transfer.body.append(bytes, count);
    transfer.lastData = Clock::now();
    return count;
}

int silentTooLong(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(context);
    return Clock::now() - transfer.lastData > transfer.timeout ? 1 : 0;
}

} // namespace

std::optional<std::string> httpGet(const std::string& url, std::chrono::milliseconds timeout) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    CURL* const curl = handle.get();
    if (!curl)
        return std::nullopt;
    Transfer transfer{timeout};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, silentTooLong);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (curl_easy_perform(curl) != CURLE_OK)
        return std::nullopt;
    return std::move(transfer.body);
}

} // namespace gui
