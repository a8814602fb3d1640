#include "news/query.h"

#include "catalogue/client.h"
#include "catalogue/format.h"
#include "common/files.h"
#include "common/text.h"
#include "state.h"

#include <algorithm>

namespace descargas {
namespace {

constexpr const char* acknowledgedFile = "/etc/updates.txt";
constexpr const char* newsCopyFile = "/etc/lastupdates.txt";
/// Gets a line "error" for each copy that couldn't be written, up to `mostFailures` lines: /tmp/ is memory on a
/// receiver, and the copy is written at every start and opening of the catalogue.
constexpr const char* failureLog = "/tmp/url.log";
constexpr std::ptrdiff_t mostFailures = 10;

std::string withoutLineBreaks(std::string text) {
    std::erase_if(text, [](char byte) { return byte == '\n' || byte == '\r'; });
    return text;
}

std::string acknowledgedDateField() {
    const std::string stored = common::replaceAll(common::readFile(acknowledgedFile).value_or(""), "\r\n", "\n");
    return common::charCount(stored) > 6 ? queryField("fecha", withoutLineBreaks(stored)) : "";
}

void keepCopy(const std::string& text) {
    if (state().morvoupdates.value == "0" || !state().talvoroupdatesinfo.value)
        return;
    if (!common::writeFile(newsCopyFile, text)) {
        if (std::ranges::count(common::readFile(failureLog).value_or(""), '\n') < mostFailures)
            common::appendFile(failureLog, "error\n");
        wlog("can't write the copy of the news");
    }
}

/// A receiver that hasn't had the time from a broadcast yet counts from a much earlier year.
bool clockIsSet() {
    using namespace std::chrono;
    return localNow() >= local_days(year(2012) / January / 1);
}

} // namespace

InfoUpdates devupdates(bool simple, bool titulos) {
    std::string query = userField() + queryField("version", getVersion()) + languageField();
    if (titulos)
        query += "&titulos=1";
    if (simple)
        query += "&simple=1" + acknowledgedDateField();
    const auto reply = execurlext("updates.php", query + modelAndStampFields());
    if (!reply)
        return {};

    const std::string date = common::devStrTm(*reply, ".lastupdate[*", "*]");
    const std::string text = common::replaceAll(*reply, ".lastupdate[*" + date + "*]", "");
    if (date.empty() || date == "x")
        return {.text = text};
    if (titulos && !text.empty())
        keepCopy(text);
    return {.text = text, .date = date};
}

bool hayUpdates(const std::optional<std::string>& texto) {
    if (!common::fileExists(acknowledgedFile)) {
        if (clockIsSet()) {
            state().actualizarTXT = currentNewsDate();
            guardatxt();
        }
        return false;
    }
    const auto newest = parseDateAndTime(texto.value_or(""));
    const auto stored = common::readFile(acknowledgedFile);
    return newest && stored && *newest > parseDateAndTime(withoutLineBreaks(*stored)).value_or(LocalTime{});
}

void guardatxt(const std::optional<std::string>& valor) {
    const std::string pending = state().actualizarTXT.value_or("");
    if (!valor && pending.empty())
        return;
    if (!common::replaceFile(acknowledgedFile, valor.value_or(pending))) {
        wlog("can't store the acknowledged date");
        return;
    }
    wlog("acknowledged date stored");
    state().actualizarTXT.reset();
    func_updates(false);
}

void func_updates(bool sihay) {
    // A copy, since a listener may add another.
    for (const auto& listener : std::vector(state().updates_event))
        listener(sihay);
}

std::string currentNewsDate() {
    return common::formatTime(gui::wallTime(), "%d-%m-%Y %H:%M:%S");
}

} // namespace descargas
