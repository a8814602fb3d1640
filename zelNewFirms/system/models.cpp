#include "system/models.h"

#include "common/files.h"
#include "common/text.h"
#include "system/state.h"

#include <cctype>

namespace newfirms {
namespace {

/// What follows the model's marker, up to the next "#".
std::string sectionOf(const std::string& table, const std::string& number) {
    const std::string text = common::replaceAll(common::replaceAll(table, "###  ", "###"), "### ", "###");
    const std::string marker = "###" + number;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        if (std::isalnum(static_cast<unsigned char>(text[start])) == 0)
            return text.substr(start, text.find('#', start) - start);
    }
    return {};
}

/// A part in brackets names a button as it is printed on the receiver, and stays as it is.
std::string translateInstructions(const std::string& text) {
    if (!common::contains(text, "["))
        return _(text);
    return _(common::devStrTm('*' + text, "*", " [")) + " [" + common::devStrTm(text, "[", "]") + "] " +
           _(common::devStrTm(text, "] ", ""));
}

} // namespace

ModelEntry infoboxnum(const std::string& xnumero) {
    const std::string table = common::readFile(pluginFile("configbox.conf")).value_or("");
    if (xnumero.empty() || common::validUtf8(table) != table)
        return {};

    ModelEntry entry;
    for (std::string& line : common::split(sectionOf(table, xnumero), "\n")) {
        std::erase_if(line, [](char character) { return character == '\t' || character == '\r'; });
        if (common::contains(line, "/")) {
            entry.rutausb = line;
        } else if (common::charCount(line) > 3) {
            entry.infobox = translateInstructions(line);
            break;
        }
    }
    for (std::string* text : {&entry.rutausb, &entry.infobox}) {
        if (common::contains(*text, "xxx"))
            text->clear();
    }
    return entry;
}

} // namespace newfirms
