#include "catalogue/client.h"

#include "catalogue/commands.h"
#include "catalogue/format.h"
#include "common/files.h"
#include "common/image.h"
#include "common/text.h"
#include "gui/system.h"
#include "state.h"

#include <algorithm>

namespace descargas {
namespace {

/// The bytes 0x80 to 0x9F, where windows-1252 differs from Latin-1. Five of them are undefined.
constexpr std::u16string_view windowsCharacters{u"€\0‚ƒ„…†‡ˆ‰Š‹Œ\0Ž\0\0‘’“”•–—˜™š›œ\0žŸ", 32};

std::optional<std::string> fromWindows1252(std::string_view bytes, std::size_t largest) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        // ASCII is the same in both, and most of a reply.
        const auto ascii = std::ranges::find_if(bytes, [](char byte) { return (byte & 0x80) != 0; }) - bytes.begin();
        text.append(bytes.substr(0, ascii));
        bytes.remove_prefix(ascii);
        if (!bytes.empty()) {
            char32_t character = static_cast<unsigned char>(bytes.front());
            bytes.remove_prefix(1);
            if (character <= 0x9F) {
                character = windowsCharacters[character - 0x80];
                if (character == 0)
                    return std::nullopt;
            }
            common::appendUtf8(text, character);
        }
        if (text.size() > largest)
            return std::nullopt;
    }
    return text;
}

/// As `common::replaceAll` with nothing, but in place: a listing is too large to copy. `part` isn't empty.
void eraseAll(std::string& text, std::string_view part) {
    std::size_t kept = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(std::string_view(text).find(part, at), text.size());
        std::char_traits<char>::move(&text[kept], &text[at], end - at);
        kept += end - at;
        at = end == text.size() ? end : end + part.size();
    }
    text.resize(kept);
}

std::optional<std::string> fetch(const std::string& scriptAndQuery, std::size_t largest) {
    const std::chrono::milliseconds left = ServerWait::left();
    if (left <= std::chrono::milliseconds::zero())
        return std::nullopt;
    const auto body =
        gui::httpGet(URLXML() + scriptAndQuery, {std::min<std::chrono::milliseconds>(waitLimit, left), left, largest});
    return body ? acceptReply(*body, largest) : std::nullopt;
}

std::string stampField() {
    return queryField("stamp", std::to_string(gui::wallTime()));
}

} // namespace

ServerWait::ServerWait(std::chrono::milliseconds limit) : ServerWait(std::chrono::steady_clock::now() + limit) {}

ServerWait::ServerWait(Deadline deadline)
    : outer(state().serverDeadline), own(outer ? std::min(*outer, deadline) : deadline) {
    state().serverDeadline = own;
}

ServerWait::~ServerWait() {
    state().serverDeadline = outer;
}

std::chrono::milliseconds ServerWait::left() {
    const std::optional<Deadline>& deadline = state().serverDeadline;
    if (!deadline)
        return actionLimit;
    const auto left = std::chrono::floor<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds::zero());
}

std::string percentEncode(std::string_view text) {
    constexpr std::string_view unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string encoded;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if (unreserved.find(byte) != std::string_view::npos)
            encoded += byte;
        else
            encoded += {'%', digits[value / 16], digits[value % 16]};
    }
    return encoded;
}

std::string queryField(std::string_view key, std::string_view value) {
    return '&' + std::string(key) + '=' + percentEncode(value);
}

std::string userField() {
    return "usuario=" + percentEncode(state().user.value);
}

std::string languageField() {
    return state().lenguaje == "es" ? "" : "&idioma=en";
}

std::string modelAndStampFields() {
    return queryField("modelo", devcodmodelo().code) + stampField();
}

std::optional<std::string> acceptReply(std::string_view body, std::size_t largest) {
    auto text = fromWindows1252(body, largest);
    if (!text || !common::contains(*text, "[*ok*]"))
        return std::nullopt;
    std::string reply = std::move(*text);
    eraseAll(reply, "\n[*ok*]");
    if (common::contains(reply, "[*error*]"))
        return std::nullopt;
    return reply;
}

std::optional<std::string> execurlext(const std::string& nscript, const std::string& parametros, std::size_t largest) {
    const char* separator = parametros.empty() || common::contains(parametros, "?") ? "" : "?";
    return fetch(nscript + separator + parametros + queryField("py3", getPY3()), largest);
}

std::optional<std::string> execurl(const EntryRequest& request) {
    std::string query = userField() + stampField() + queryField("version", getVersion()) + queryField("py3", getPY3());
    if (request.elplugin)
        query += queryField("plugin", *request.elplugin);
    if (request.lacarpeta)
        query += queryField("carpeta", *request.lacarpeta);
    if (request.voto)
        query += queryField("like", std::to_string(*request.voto));
    if (request.descarga)
        query += queryField("descarga", std::to_string(*request.descarga));
    return fetch("datosg.php?" + query, largestText);
}

std::optional<std::string> votaftp(const std::string& /*pcarpeta*/, const std::string& nombre, int valorvoto) {
    return execurl({.elplugin = quitaextension(nombre), .voto = valorvoto});
}

std::optional<std::string> anadedescarga(const std::string& /*pcarpeta*/, const std::string& nombre) {
    return execurl({.elplugin = quitaextension(nombre), .descarga = 1});
}

std::string devDato(std::string_view cadena, std::string_view cual, std::string_view cual2) {
    std::string start = ".";
    start.append(cual).append(":|:");
    std::string end(cual2);
    end.append(":|:");
    return common::devStrTm(cadena, start, end);
}

std::string getVersion() {
    return common::imageVersion().value_or("VERSION NA");
}

std::string getPY3() {
    return "1";
}

DatosModelo devcodmodelo() {
    constexpr const char* generic = "Generic receptor";
    const auto content = common::readFile(boxInfoFile);
    if (!content || common::validUtf8(*content) != *content)
        return {"0", generic};
    const std::string text = common::replaceAll(*content, "\r", "\n");
    const std::string code = common::devStrTm(text, "[", "]");
    const std::string name = common::devStrTm(text, "]", "\n");
    return {code.empty() ? generic : code, name.empty() ? "NA" : name};
}

} // namespace descargas
