/*
 * Converts text for old clients and for matching, working on UTF-8 bytes directly; neither
 * function's result is longer than its input.
 */
#include "box/server/encoding.h"

#include "common/text.h"

#include <iconv.h>
#include <stdexcept>

namespace box {

std::string toWindows1252(std::string text) {
    iconv_t converter = iconv_open("WINDOWS-1252", "UTF-8");
    if (reinterpret_cast<std::intptr_t>(converter) == -1)
        throw std::runtime_error("The C library has no converter for windows-1252");

    // Prefilled with "?", so passing over a byte leaves the replacement in place. Each character
    // takes one byte here and at least one in UTF-8, so the room suffices.
    std::string bytes(text.size(), '?');
    char* from = text.data();
    char* to = bytes.data();
    std::size_t left = text.size();
    std::size_t room = bytes.size();
    while (iconv(converter, &from, &left, &to, &room) == static_cast<std::size_t>(-1)) {
        const std::size_t skipped = common::firstChars({from, left}, 1).size();
        from += skipped;
        left -= skipped;
        ++to;
        --room;
    }
    iconv_close(converter);
    bytes.resize(bytes.size() - room);
    return bytes;
}

std::string folded(const std::string& text) {
    // What the characters U+00C0 to U+00FF fold to. In UTF-8 they are 0xc3 and one of 0x80 to 0xbf.
    constexpr std::string_view plain = "aaaaaaaceeeeiiiidnoooooxouuuuyts"
                                       "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
    std::string result;
    for (const char byte : common::lowerAscii(text)) {
        // The held lead byte is overwritten, making two bytes one letter: "É" is 0xc3 0x89, and
        // 0x89 % 64 = 9 picks "e".
        if (result.ends_with('\xc3'))
            result.back() = plain[static_cast<unsigned char>(byte) % plain.size()];
        else
            result += byte;
    }
    return result;
}

} // namespace box
