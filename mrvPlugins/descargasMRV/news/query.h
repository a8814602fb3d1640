#pragma once

#include <optional>
#include <string>

/// Asking the server for news, and remembering up to which date the user has seen them. Dates are local times such as
/// "05-03-2024 17:30:00".
namespace descargas {

/// What a query for news brought. Both are missing when it failed.
struct InfoUpdates {
    std::optional<std::string> text{};
    std::optional<std::string> date{}; ///< Of the newest news, if the server gave one.
};

/// Asks for the news: with `simple` only those after the acknowledged date, with `titulos` under their titles.
InfoUpdates devupdates(bool simple = true, bool titulos = false);

/// Whether the date is later than the acknowledged one. On a receiver that has none yet it acknowledges the present
/// moment, which clears `actualizarTXT`, and answers no.
bool hayUpdates(const std::optional<std::string>& texto);

/// Stores `valor`, or else the pending date `actualizarTXT`, as acknowledged; clears the pending date and tells the
/// listeners that nothing waits. Changes nothing when there is no date or it can't be stored.
void guardatxt(const std::optional<std::string>& valor = std::nullopt);

/// Tells every listener of `updates_event` whether news are waiting.
void func_updates(bool sihay);

/// The present moment as a news date.
std::string currentNewsDate();

} // namespace descargas
