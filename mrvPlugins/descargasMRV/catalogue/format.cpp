#include "catalogue/format.h"

#include "common/text.h"
#include "state.h"

#include <array>
#include <charconv>
#include <cmath>

namespace descargas {
namespace {

namespace chrono = std::chrono;

constexpr std::array weekdayNames{N_("Sunday"),   N_("Monday"), N_("Tuesday"), N_("Wednesday"),
                                  N_("Thursday"), N_("Friday"), N_("Saturday")};
constexpr std::array monthNames{N_("January"),   N_("February"), N_("March"),    N_("April"),
                                N_("May"),       N_("June"),     N_("July"),     N_("August"),
                                N_("September"), N_("October"),  N_("November"), N_("December")};

/// Reads three numbers with `separator` between them. The last has exactly `lastDigits` digits if that isn't 0; any
/// other has one or two.
std::optional<std::array<int, 3>> parseTriple(std::string_view text, std::string_view separator,
                                              std::size_t lastDigits = 0) {
    const std::vector<std::string> pieces = common::split(text, separator);
    std::array<int, 3> numbers{};
    if (pieces.size() != numbers.size())
        return std::nullopt;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string& piece = pieces[i];
        const bool fits = i == 2 && lastDigits > 0 ? piece.size() == lastDigits : piece.size() <= 2;
        if (!fits || piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        numbers[i] = std::stoi(piece);
    }
    return numbers;
}

std::string dayLabel(chrono::local_days day, chrono::local_days today) {
    std::string weekday = _(weekdayNames[chrono::weekday(day).c_encoding()]);
    if (day == today)
        return _("Today") + ' ' + weekday;
    if (day + chrono::days(1) == today)
        return _("Yesterday") + ' ' + weekday;
    return weekday;
}

std::optional<double> parseReal(std::string_view value) {
    std::string text = common::trim(value);
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.erase(0, 1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

std::string twoDigits(std::int64_t number) {
    return (number < 10 ? "0" : "") + std::to_string(number);
}

LocalTime localNow() {
    const std::time_t now = gui::wallTime();
    std::tm local{};
    localtime_r(&now, &local);
    return LocalTime(chrono::seconds(now) + chrono::seconds(local.tm_gmtoff));
}

std::optional<LocalTime> parseDate(std::string_view text) {
    const auto numbers = parseTriple(text, "-", 4);
    if (!numbers)
        return std::nullopt;
    const auto [day, month, year] = *numbers;
    const chrono::year_month_day date = chrono::year(year) / month / day;
    if (!date.ok() || year == 0)
        return std::nullopt;
    return chrono::local_days(date);
}

std::optional<LocalTime> parseDateAndTime(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    const auto date = parseDate(text.substr(0, blank));
    const auto time = parseTriple(text.substr(blank + 1), ":");
    if (!date || !time)
        return std::nullopt;
    const auto [hour, minute, second] = *time;
    if (hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return *date + chrono::hours(hour) + chrono::minutes(minute) + chrono::seconds(second);
}

std::optional<std::string> formateafecha(std::optional<LocalTime> lafecha, const DateStyle& style) {
    if (!lafecha)
        return std::nullopt;
    const auto day = chrono::floor<chrono::days>(*lafecha);
    const auto today = chrono::floor<chrono::days>(localNow());
    const chrono::year_month_day date(day);
    if (date.year() < chrono::year(2009))
        return " ";

    const bool thisYear = date.year() == chrono::year_month_day(today).year();
    std::string text;
    if (!style.corta)
        text = _(dayLabel(day, today)) + ", ";
    else if (thisYear)
        text = dayLabel(day, today) + ", ";
    text += twoDigits(unsigned(date.day())) + style.sepa + _(monthNames[unsigned(date.month()) - 1]);
    if (!style.corta || !thisYear)
        text += style.sepa + std::to_string(int(date.year()));
    if (style.hora) {
        const chrono::hh_mm_ss time(*lafecha - day);
        text += ' ' + twoDigits(time.hours().count()) + ':' + twoDigits(time.minutes().count());
    }
    return text;
}

std::string FormatWithCommas(std::string_view value, const NumberStyle& style) {
    const auto number = parseReal(value);
    if (!number || style.ndecimales < 0 || !style.cmoneda.empty())
        return {};
    std::array<char, 512> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.begin(), buffer.end(), std::abs(*number), std::chars_format::fixed, style.ndecimales);
    if (error != std::errc{})
        return {};
    std::vector<std::string> parts = common::split(std::string_view(buffer.data(), end), ".");
    parts.front() = groupDigits(parts.front(), style.sepmil);
    return (std::signbit(*number) ? "-" : "") + common::join(parts, style.sepdec);
}

std::string groupDigits(std::string_view digits, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += separator;
        text += digits[i];
    }
    return text;
}

std::int64_t countOf(std::string_view text) {
    return common::parseInteger(text).value_or(0);
}

std::string devLikes(std::int64_t numero, const std::string& sepa) {
    if (numero <= 0)
        return {};
    if (numero <= 20)
        return sepa + (numero <= 10 ? "<10" : "<20");
    return sepa + FormatWithCommas(std::to_string(numero));
}

std::string quitaextension(const std::string& deque) {
    const std::size_t dot = deque.rfind('.');
    if (dot == std::string::npos || dot + 1 == deque.size())
        return deque;
    return common::replaceAll(deque, deque.substr(dot), "");
}

std::string formateatexto(std::string_view eltexto) {
    return common::replaceAll(eltexto, "-fosdar-", "");
}

std::string withGuiName(std::string_view text) {
    return common::replaceAll(text, "openPLI", "Enigma2");
}

std::string noAnswerText() {
    return _("URL Request error. Check internet conection.") + '\n' +
           _("It is also possible that the download server is down, or that we are performing maintenance tasks.");
}

} // namespace descargas
