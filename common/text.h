#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Texts are UTF-8 in `std::string`. Nothing here fails on bytes that aren't.
namespace common {

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// Replaces every occurrence, left to right. An empty `from` changes nothing.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

/// The pieces between the separators, empty ones included; always at least one.
std::vector<std::string> split(std::string_view text, std::string_view separator);

/// Takes the first line off a text, and gives it without its line feed. For a text that may hold too many to `split`.
std::string_view takeLine(std::string_view& text);

/// The words between runs of white space.
std::vector<std::string> splitWords(std::string_view text);

std::string join(const std::vector<std::string>& pieces, std::string_view separator);

/// Without the white space at both ends.
std::string trim(std::string_view text);

/// Lower-cases A to Z and leaves every other byte alone.
std::string lowerAscii(std::string_view text);

/// Upper-cases by Unicode's rules.
std::string upper(std::string_view text);

/// Count and cut by characters. A byte that is no part of a valid character counts as one.
std::size_t charCount(std::string_view text);
std::string firstChars(std::string_view text, std::size_t count);
std::string lastChars(std::string_view text, std::size_t count);

/// The text with U+FFFD for each byte that is no part of a valid character.
std::string validUtf8(std::string_view bytes);

/// How many bytes at the end begin a character that isn't complete yet: 0 to 3.
std::size_t incompleteTail(std::string_view bytes);

/// Takes the first character off a text that isn't empty; U+FFFD for a byte that starts none.
char32_t takeChar(std::string_view& text);

void appendUtf8(std::string& text, char32_t character);
std::string fromLatin1(std::string_view bytes);

/// A whole decimal number, with an optional sign and white space around it.
std::optional<std::int64_t> parseInteger(std::string_view text);

/// A moment in local time, by the patterns of strftime. Names of days and months are English.
std::string formatTime(std::time_t moment, const char* pattern);

/// The text between two markers: what follows the first `inicio`, up to `fin` or the next `inicio`, whichever comes
/// first. An empty `fin` doesn't cut. Empty when `inicio` is empty or doesn't occur.
std::string devStrTm(std::string_view cadena, std::string_view inicio, std::string_view fin);
/// The same, as a part of `cadena`.
std::string_view textBetween(std::string_view cadena, std::string_view inicio, std::string_view fin);

/// A byte count for people, such as "1.50 Kb"; `mostrarbytes` adds the exact count in parentheses.
std::string Humanizer(std::int64_t size, bool mostrarbytes = false);

} // namespace common
