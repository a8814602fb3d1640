#pragma once

#include "catalogue/limits.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

/// Talking to the catalogue server. Every request blocks, for at most 10 seconds a wait and what its user action has
/// left of its minute, and gives the reply as UTF-8, or nothing when there is no usable answer.
namespace descargas {

/// How long a request or a blocking download waits for the server to connect, or to send more, before it gives up.
inline constexpr std::chrono::seconds waitLimit{10};

/// How long one user action (a key, the opening of a screen with all that it fetches, the start) waits for the server
/// in all, its retries included.
inline constexpr std::chrono::seconds actionLimit{60};

/// Makes the requests and blocking downloads that are made while it is open share one deadline. One opened within
/// another can only make that deadline earlier. Outside any, each request has the whole limit to itself. Measured in
/// real time, since the GUI's clock stands still while a request blocks it.
class ServerWait {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    explicit ServerWait(std::chrono::milliseconds limit = actionLimit);
    /// Goes on with an action that began earlier, such as the opening of a screen that a timer of that screen ends.
    explicit ServerWait(Deadline deadline);
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    Deadline deadline() const { return own; }

    /// What is left of the wait that is open, none once it has run out; outside any, the whole limit.
    static std::chrono::milliseconds left();

private:
    std::optional<Deadline> outer;
    Deadline own;
};

/// The text as one value of a query or one segment of a path.
std::string percentEncode(std::string_view text);

/// "&key=value", with the value encoded.
std::string queryField(std::string_view key, std::string_view value);
/// "usuario=ID", with which every query begins.
std::string userField();
/// "&idioma=en", or nothing for a GUI in Spanish.
std::string languageField();
/// "&modelo=CODE&stamp=NOW", with which the queries for listings and news end.
std::string modelAndStampFields();

/// Decodes a body from windows-1252. Gives nothing unless it is marked as a success and fits in `largest` bytes.
std::optional<std::string> acceptReply(std::string_view body, std::size_t largest = largestText);

/// Requests a script with a query whose values are already encoded.
std::optional<std::string> execurlext(const std::string& nscript, const std::string& parametros,
                                      std::size_t largest = largestText);

/// The optional fields of a request about one entry.
struct EntryRequest {
    std::optional<std::string> elplugin{};  ///< The entry's code.
    std::optional<std::string> lacarpeta{}; ///< The folder's id.
    std::optional<int> voto{};
    std::optional<int> descarga{};
};

/// Requests datosg.php with the common fields and those given.
std::optional<std::string> execurl(const EntryRequest& request = {});

/// Sends a vote for the entry with the code `nombre`. The folder isn't sent.
std::optional<std::string> votaftp(const std::string& pcarpeta, const std::string& nombre, int valorvoto);

/// Reports a download of the entry with the code `nombre`. The folder isn't sent.
std::optional<std::string> anadedescarga(const std::string& pcarpeta, const std::string& nombre);

/// The value of the reply's field `cual`; empty when it is absent. With `cual2` the value runs up to that key.
std::string devDato(std::string_view cadena, std::string_view cual, std::string_view cual2 = {});

/// The image's version and build, or "VERSION NA".
std::string getVersion();

/// The generation of plugins that the server is asked for.
std::string getPY3();

/// The image's box information file.
inline constexpr const char* boxInfoFile = "/usr/bin/Talvoro.info";

/// The receiver's model.
struct DatosModelo {
    std::string code;
    std::string name;
};

/// Reads the model from the box information file, afresh at each call.
DatosModelo devcodmodelo();

} // namespace descargas
