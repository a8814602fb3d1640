#pragma once

#include <ctime>
#include <optional>
#include <string>

/// Facts about the receiver and its files, as the screens show and log them.
namespace newfirms {

/// The running image's version, such as "7.3.001", or "NA".
std::string getsoversion();

/// The receiver's network address, or "NA".
std::string getInfoNet();

/// A moment, by default now: "Friday, 05-January-2024 14:07", or with `sicorta` "Fri. 05-Jan.-2024 14:07".
std::string formateafecha(std::optional<std::time_t> lafecha = {}, bool sicorta = false, const std::string& sepa = "-");

/// A file's size, or "NA".
std::string gettam(const std::string& ruta);

/// The path, with the file's size in parentheses behind it.
std::string withSize(const std::string& path);

/// When a file was last changed, in the short form with `corta`; empty when it isn't there.
std::string getfecha(const std::string& ruta, bool corta = false);

} // namespace newfirms
