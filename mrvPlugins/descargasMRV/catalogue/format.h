#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Catalogue values as texts for people, and back.
namespace descargas {

/// A date and time on the receiver's own calendar.
using LocalTime = std::chrono::local_seconds;

/// A day, month, hour or minute, such as "05".
std::string twoDigits(std::int64_t number);

LocalTime localNow();
/// Reads "31-12-2023"; nothing unless the whole text is a date that exists.
std::optional<LocalTime> parseDate(std::string_view text);
/// The same for "31-12-2023 17:30:00".
std::optional<LocalTime> parseDateAndTime(std::string_view text);

struct DateStyle {
    std::string sepa = "/"; ///< Stands between day, month and year.
    bool corta = true;      ///< Short: this year's dates have no year, and other years' no weekday.
    bool hora = false;      ///< With hours and minutes.
};

/// A date, such as "Today Monday, 05/February". Dates before 2009 are a single blank.
std::optional<std::string> formateafecha(std::optional<LocalTime> lafecha, const DateStyle& style = {});

struct NumberStyle {
    std::string sepmil = "."; ///< Stands between the thousands.
    std::string sepdec = ","; ///< Stands before the decimals.
    int ndecimales = 0;
    std::string cmoneda{}; ///< A currency. None is supported: with one the result is empty.
};

/// A number with its thousands apart, such as "1.234"; empty for a text that is no number.
std::string FormatWithCommas(std::string_view value, const NumberStyle& style = {});

/// The digits with `separator` before every three of them, counted from the right.
std::string groupDigits(std::string_view digits, std::string_view separator);

/// A count of the server's as a number: 0 when it is missing or no whole number.
std::int64_t countOf(std::string_view text);

/// Likes, roughly and after `sepa`: "<10", "<20" or the number. Empty when there are none.
std::string devLikes(std::int64_t numero, const std::string& sepa = " | ");

/// The name without its extension, which is removed wherever it occurs: the installed list holds names made this way.
std::string quitaextension(const std::string& deque);

/// An entry's name without the server's marker.
std::string formateatexto(std::string_view eltexto);

/// A translated text that names the GUI, with the name that users know it by.
std::string withGuiName(std::string_view text);

/// The two sentences that say that the server gave no answer.
std::string noAnswerText();

} // namespace descargas
