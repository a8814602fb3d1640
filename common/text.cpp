/*
 * Treats text as UTF-8 bytes that may be broken. Work by characters goes through `decode`, mostly
 * by way of `takeChar` and `forEachCharacter`, and `appendUtf8` writes characters back, so a bad
 * byte costs one byte of input and comes out as U+FFFD. The searching and splitting functions
 * compare plain bytes instead. Nothing is shared between calls but two locales, each made at its
 * first use and kept. Functions that return a `std::string_view` point into the caller's text,
 * which must outlive the result.
 */
#include "common/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cwctype>

namespace common {
namespace {

// ASCII only: a no-break space, for one, is neither trimmed nor taken as a gap between words.
constexpr std::string_view whiteSpace = " \t\n\r\f\v";
constexpr char32_t replacementCharacter = 0xFFFD;

// The defaults are the answer for a bad byte: U+FFFD, one byte long. A length of at least 1 is
// what lets every loop over a text come to its end.
struct Character {
    char32_t value = replacementCharacter;
    std::size_t length = 1;
    bool cutShort = false; ///< Valid as far as the text goes.
};

/// The character at the front of a text that isn't empty.
Character decode(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80)
        return {.value = lead};
    // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only begin overlong forms, and
    // above 0xF4 lie values past U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4)
        return {};
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned lowest = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned highest = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    // Keeps the lead's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    char32_t value = lead & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        // Reached only when all bytes so far were valid, which is what `incompleteTail` relies on.
        // The length stays 1, so other callers see a bad byte.
        if (i == text.size())
            return {.cutShort = true};
        const auto next = static_cast<unsigned char>(text[i]);
        if (next < lowest || next > highest)
            return {};
        // Only the second byte has a special range, so the limits go back to those of any
        // continuation byte.
        value = value << 6U | (next & 0x3FU);
        lowest = 0x80;
        highest = 0xBF;
    }
    return {.value = value, .length = length};
}

template <class Visitor>
void forEachCharacter(std::string_view text, Visitor visit) {
    while (!text.empty())
        visit(takeChar(text));
}

// The byte offset just after the first `count` characters, or the text's size when it holds fewer.
std::size_t bytesOfFirst(std::string_view text, std::size_t count) {
    std::size_t bytes = 0;
    for (; count > 0 && bytes < text.size(); --count)
        bytes += decode(text.substr(bytes)).length;
    return bytes;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

} // namespace

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    // The search goes on behind each match, so what `to` brings in is never searched: "aaa" with
    // "aa" replaced by "b" gives "ba".
    for (std::size_t at = 0; !from.empty() && (at = text.find(from)) != std::string_view::npos;) {
        result.append(text.substr(0, at)).append(to);
        text.remove_prefix(at + from.size());
    }
    result += text;
    return result;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    while (!separator.empty()) {
        const std::size_t end = text.find(separator);
        if (end == std::string_view::npos)
            break;
        pieces.emplace_back(text.substr(0, end));
        text.remove_prefix(end + separator.size());
    }
    // The rest is a piece even when empty: "a," gives "a" and "", and an empty text gives one
    // empty piece. With an empty separator it is the whole text.
    pieces.emplace_back(text);
    return pieces;
}

std::string_view takeLine(std::string_view& text) {
    const std::string_view line = text.substr(0, text.find('\n'));
    // The last line may have no line feed to skip, hence the limit. After "a\n" nothing is left,
    // so a loop until the text is empty sees one line.
    text.remove_prefix(std::min(line.size() + 1, text.size()));
    return line;
}

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = text.find_first_not_of(whiteSpace);
    while (start != std::string_view::npos) {
        const std::size_t end = text.find_first_of(whiteSpace, start);
        // For the last word `end` is npos: `substr` stops at the text's end, and the next search
        // from npos finds nothing, which ends the loop.
        words.emplace_back(text.substr(start, end - start));
        start = text.find_first_not_of(whiteSpace, end);
    }
    return words;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (const std::string& piece : pieces) {
        // Compares addresses, not contents, so that a later piece equal to the first still gets
        // its separator.
        if (&piece != &pieces.front())
            text += separator;
        text += piece;
    }
    return text;
}

std::string trim(std::string_view text) {
    return std::string(trimmed(text));
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& byte : lower) {
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<char>(byte - 'A' + 'a');
    }
    return lower;
}

std::string upper(std::string_view text) {
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::string result;
    forEachCharacter(text, [&](char32_t character) {
        // `towupper` maps one character to one, so the pair has to be written here.
        if (character == U'ß')
            result += "SS";
        else
            appendUtf8(result, unicode ? towupper_l(character, unicode) : towupper(character));
    });
    return result;
}

std::size_t charCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacter(text, [&](char32_t) { ++count; });
    return count;
}

std::string firstChars(std::string_view text, std::size_t count) {
    return std::string(text.substr(0, bytesOfFirst(text, count)));
}

std::string lastChars(std::string_view text, std::size_t count) {
    const std::size_t total = charCount(text);
    // Without the comparison the unsigned subtraction would wrap when the text is shorter than
    // `count`. For 2 of "abc" it skips 1 character.
    return std::string(text.substr(bytesOfFirst(text, total > count ? total - count : 0)));
}

std::string validUtf8(std::string_view bytes) {
    std::string text;
    forEachCharacter(bytes, [&](char32_t character) { appendUtf8(text, character); });
    return text;
}

std::size_t incompleteTail(std::string_view bytes) {
    // A tail that starts with a continuation byte is bad rather than cut short, so the loop goes
    // on until it meets the lead. For E2 82, the start of "€", length 1 sees 82 and length 2
    // answers.
    for (std::size_t length = 1; length <= 3 && length <= bytes.size(); ++length) {
        if (decode(bytes.substr(bytes.size() - length)).cutShort)
            return length;
    }
    return 0;
}

char32_t takeChar(std::string_view& text) {
    const Character character = decode(text);
    text.remove_prefix(character.length);
    return character.value;
}

void appendUtf8(std::string& text, char32_t character) {
    if (character < 0x80) {
        text += static_cast<char>(character);
        return;
    }
    unsigned following = character < 0x800 ? 1 : character < 0x10000 ? 2 : 3;
    // The shifted constant's low byte is the lead's marker: C0, E0 or F0 for one, two or three
    // following bytes. U+20AC has two: E0 with 2 gives E2, then come 82 and AC.
    text += static_cast<char>(0xFF80U >> following | character >> (6 * following));
    while (following-- > 0)
        text += static_cast<char>(0x80U | (character >> (6 * following) & 0x3FU));
}

std::string fromLatin1(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes)
        appendUtf8(text, static_cast<unsigned char>(byte));
    return text;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = trimmed(text);
    // `from_chars` takes a minus but no plus. "+-5" keeps its plus and is thereby refused.
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses an empty text, a number that doesn't fit 64 bits, and anything left after the
    // digits, as in "12a".
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string formatTime(std::time_t moment, const char* pattern) {
    static const locale_t english = newlocale(LC_TIME_MASK, "C", nullptr);
    std::tm local{};
    if (!localtime_r(&moment, &local))
        return {};
    std::array<char, 128> text{};
    // `strftime_l` gives 0 when the result doesn't fit the buffer, so a text that is too long
    // comes out empty.
    return {text.data(), strftime_l(text.data(), text.size(), pattern, &local, english)};
}

std::string devStrTm(std::string_view cadena, std::string_view inicio, std::string_view fin) {
    return std::string(textBetween(cadena, inicio, fin));
}

std::string_view textBetween(std::string_view cadena, std::string_view inicio, std::string_view fin) {
    const std::size_t start = cadena.find(inicio);
    if (inicio.empty() || start == std::string_view::npos)
        return {};
    const std::string_view piece = cadena.substr(start + inicio.size());
    // A `fin` that doesn't occur cuts nothing: npos is brought down to the piece's size.
    const std::size_t end = fin.empty() ? piece.size() : std::min(piece.find(fin), piece.size());
    // Only an `inicio` that begins before `end` cuts it shorter, so the search stops there.
    const std::size_t next = piece.substr(0, end + inicio.size() - 1).find(inicio);
    // In "[a[b]" between "[" and "]", `end` is 3 and `next` is 1, which leaves "a".
    return piece.substr(0, std::min(end, next));
}

std::string Humanizer(std::int64_t size, bool mostrarbytes) {
    constexpr std::int64_t kilo = 1024;
    constexpr std::int64_t mega = kilo * kilo;
    constexpr std::int64_t giga = mega * kilo;
    std::string exact = std::to_string(size) + " bytes";
    if (size < kilo)
        return exact;
    // The unit is chosen before rounding, so 1048575 gives "1024.00 Kb".
    const auto [unit, name] = size < mega   ? std::pair{kilo, "Kb"}
                              : size < giga ? std::pair{mega, "Mb"}
                                            : std::pair{giga, "Gb"};
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.2f %s", static_cast<double>(size) / static_cast<double>(unit), name);
    return mostrarbytes ? text.data() + (" (" + exact + ")") : text.data();
}

} // namespace common
